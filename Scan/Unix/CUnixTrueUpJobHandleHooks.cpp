// The true-up handle's hooks of the exported class interface (the snapshot handle overrides most).
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/TrueUp/TrueUpStateManager.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixTrueUpJobHandle.h"

using namespace SXScannerConfigurationBagId;

bool CUnixTrueUpJobHandle::IsValidScanJobType() { return true; }

bool CUnixTrueUpJobHandle::IsPrevJobOnCopyValid() { return false; }

bool CUnixTrueUpJobHandle::IsTrueUpSkipped()
{
    uint64_t ullSkip = 0;
    CBagPtr ptrBag = GetBag();
    if (ptrBag)
        idTrueUpSkipped.TryRead(*ptrBag, ullSkip);
    if (ullSkip == 0)
        return false;
    LOG(0, "TrueUp will be skipped because of nSkipTrueUp regkey");
    return true;
}

bool CUnixTrueUpJobHandle::IsJobRunningAsFull(TrueUpStateManager& state)
{
    const int64_t llBackupType = m_config.m_llBackupType;
    if (llBackupType != 1 && llBackupType != 4)
        return false;
    LOG(2, "Full and Differential backups will not qualify for TrueUp");
    if (m_config.m_bLaptopClient)
    {
        state.SetTrueUpDCReadyForScan(false);
        CZuError error = state.SaveStatetoDoc(GetStateFile());
        if (error.IsError())
            LOG(-1, "Failed to save TrueUp state: %s", error.AsString().c_str());
    }
    if (llBackupType == 1)
    {
        RequestPostOps();
        LOG(0, "Full job will mark TrueUp complete");
    }
    return true;
}

bool CUnixTrueUpJobHandle::IsBlockLevelBackup()
{
    // The block-level job marks its bag with the text "true".
    std::string strBlockLevel;
    if (m_config.m_ptrScanJobCallback)
        idBlockLevel.TryRead(m_config.m_ptrScanJobCallback->GetScannerConfigurationBag(), strBlockLevel);
    if (strBlockLevel != "true")
        return false;
    LOG(3, "TrueUp will be skipped because it is BlockLevel backups");
    return true;
}

bool CUnixTrueUpJobHandle::IsTrueUpSupported(TrueUpStateManager& state)
{
    if (IsBlockLevelBackup())
        return false;
    if (IsJobRunningAsFull(state))
        return false;
    if (!IsValidScanJobType())
        return false;
    return !IsPrevJobOnCopyValid();
}

void CUnixTrueUpJobHandle::GetLastJobRefTime(unsigned long long ullRefTime) { m_ullLastTrueUpRefTime = ullRefTime; }

CZuError CUnixTrueUpJobHandle::HandleTrueUpForSynthfullOption(bool, bool&) { return CZuError::Success(); }

CZuError CUnixTrueUpJobHandle::HandleTrueUpForRegistryOption(unsigned long&)
{
    LOG(3, "Regular job does support TrueUp invocation using registry");
    return CZuError::Success();
}

CZuError CUnixTrueUpJobHandle::HandleTrueUpForLaptopClients(bool bA, bool bB, bool bC, bool& bOutA, bool& bOutB)
{
    LOG(3, "Regular job supports TrueUp for laptop clients");
    if (bC)
    {
        bOutA = false;
        bOutB = !m_config.m_bLaptopClient;
    }
    else
    {
        bOutA = bA;
        bOutB = bB;
    }
    return CZuError::Success();
}

CZuError CUnixTrueUpJobHandle::HandleTrueUpStateFile(CZuError result, bool& bFlag)
{
    if (result.IsError())
        bFlag = true;
    return CZuError::Success();
}
