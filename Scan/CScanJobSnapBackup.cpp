/*
 * Carries a snapshot job's number and times from the command line to an index rebuilder, which
 * does the real work. The calls must come in the order ProcessCommandLine, Configure, Run:
 * Configure passes on the parsed values and creates the rebuilder, and Run refuses to work without
 * it. The configuration bag is the shared state through which modes such as incremental image and
 * hard links are read and published. In a multi-node job a state file is written last, after the
 * rebuild has succeeded.
 */
#include "Scan/CScanJobSnapBackup.h"

#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Scan/CJobNumberOption.h"
#include "Scan/CJobResultsStateFile.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/CSnapBackupIdxV1.h"
#include "Scan/CSnapBackupIdxV2.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CScanJobSnapBackup::CScanJobSnapBackup()
    : m_llSnapJobId(0), m_llSnapRefTime(0), m_ullPrevSnapRefTime(0), m_llPrevBackupJobId(0), m_bMultiNode(false)
{
}

CScanJobSnapBackup::~CScanJobSnapBackup() {}

std::string CScanJobSnapBackup::AsString() const
{
    return CScanJob::AsString() + "/SnapBackup";
}

CZuError CScanJobSnapBackup::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJob::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    error = CArguments::GetStowkeepName(ptrArgs, m_strStowkeepName);
    if (error.IsError())
        return error.Push(FXLOC, "GetStowkeepName failed");
    error = CJobNumberOption::GetSigned(ptrArgs, "sjid", m_llSnapJobId);
    if (error.IsError())
        return error.Push(FXLOC, "GetOption failed, Option=sjid");

    // The three options below are optional, and one that is not given leaves its member at the 0
    // from the constructor. The two variables are reused, so each value must be taken before the
    // next call.
    uint64_t ullValue = 0;
    bool bPresent = false;
    if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "snapRef", bPresent, ullValue)).IsError())
        return error.Push(FXLOC);
    if (bPresent)
    {
        m_llSnapRefTime = static_cast<int64_t>(ullValue);
        LOG(0, "Snap Job reference time %lld", static_cast<long long>(m_llSnapRefTime));
    }
    if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "pbr", bPresent, ullValue)).IsError())
        return error.Push(FXLOC);
    if (bPresent)
    {
        m_ullPrevSnapRefTime = static_cast<uint32_t>(ullValue);
        LOG(2, "Prev snap ref time is set to %lld", static_cast<long long>(m_ullPrevSnapRefTime));
    }
    if ((error = CJobNumberOption::GetIfGiven(ptrArgs, "pbj", bPresent, ullValue)).IsError())
        return error.Push(FXLOC);
    if (bPresent)
        m_llPrevBackupJobId = static_cast<int64_t>(ullValue);

    // An error from GetOption is taken as "switch not given", which is the normal case and ends
    // the parsing with success.
    if (ptrArgs->GetOption("diDAFS").IsError())
        return CZuError::Success();
    std::shared_ptr<CScannerOptions> ptrOptions;
    if (m_ptrScanJobCallback)
    {
        error = m_ptrScanJobCallback->GetScannerOptionsInstance(ptrOptions);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (ptrOptions)
    {
        LOG(0, "This is a Multi-Node backup copy job");
        // Set only when the callback supplies scanner options; this flag later decides whether Run
        // writes the state file.
        m_bMultiNode = true;
        CBagPtr ptrBag = ptrOptions->GetConfigurationBag();
        if (ptrBag)
            idDistributedFSMode.Write(*ptrBag, true);
    }
    return CZuError::Success();
}

std::string CScanJobSnapBackup::GetWorkFolder() const
{
    return m_strResultFolderForJob;
}

CZuError CScanJobSnapBackup::Configure()
{
    ApplicationId applicationId(m_strApplicationId);
    uint32_t uAppType = 0;
    // The application type is best effort: if it cannot be read, the manager is requested with
    // type 0.
    if (applicationId.getAppType(uAppType) != 0)
        uAppType = 0;
    CZuError error = KhSnapBackupManager::getInstance(m_ptrSnapBackupManager, uAppType);
    if (error.IsError())
        return error.Push(FXLOC);
    m_ptrSnapBackupManager->SetCatalogJob(false);

    error = CScanJob::Configure();
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = m_ptrScannerOptions ? m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();

    // The mode is looked up in the member, then the bag, then the platform setting, and the first
    // that is on wins. If the first two are false and the setting is 1, the member becomes true,
    // the callback is told and the bag is updated below.
    if (!m_bIncrImageMode)
    {
        if (ptrBag)
            idIncrImageMode.TryRead(*ptrBag, m_bIncrImageMode);
        if (m_bIncrImageMode && m_ptrScanJobCallback)
            m_ptrScanJobCallback->SetIncrImageMode(true);
        if (!m_bIncrImageMode)
        {
            uint64_t ullSetting = 0;
            QDPlatformInfo settings;
            // Here a nonzero return means that the number was found, unlike getAppType above,
            // where 0 is success. A setting of 0 leaves the mode off.
            if (settings.getNumber("FileSystemAgent", "UseIncrementalImageMode", ullSetting) != 0 && ullSetting != 0)
            {
                m_bIncrImageMode = true;
                LOG(0, "inc image mode is enabled via registry");
                if (m_ptrScanJobCallback)
                    m_ptrScanJobCallback->SetIncrImageMode(true);
            }
        }
    }
    LOG(0, "setting inc. image mode [%d] in conf. bag", int(m_bIncrImageMode));
    if (m_bIncrImageMode && ptrBag)
        idIncrImageMode.Write(*ptrBag, true);

    error = m_ptrSnapBackupManager->InitSnapJob(m_llSnapJobId, m_uRealmsetId, m_strApplicationId);
    if (error.IsError())
        return error.Push(FXLOC);

    // Without a bag or a readable setting the choice falls to version 1.
    bool bIndexV2 = false;
    if (!ptrBag || idIndexV2.Read(*ptrBag, bIndexV2).IsError())
        bIndexV2 = false;
    // The unique_ptr takes ownership and deletes the rebuilder, so instance() has to hand out an
    // object that nobody else owns. The casts give both branches the common base type that the
    // conditional operator needs.
    m_pIndex.reset(bIndexV2 ? static_cast<CSnapBackupIdx*>(CSnapBackupIdxV2::instance())
                            : static_cast<CSnapBackupIdx*>(CSnapBackupIdxV1::instance()));
    if (!m_pIndex)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);

    // CScanJobSnapBackupCallback reads this value when it builds the next phase's arguments.
    if (ptrBag)
        idHardLinkEnable.Write(*ptrBag, false);
    LOG(0, "HardLink Backup and Restore disabled for Snap jobs");

    // The rebuilder receives its inputs through these fields, so they must be filled before Run
    // starts it.
    m_pIndex->m_llJobId = m_llJobId;
    m_pIndex->m_ptrCallback = m_ptrScanJobCallback;
    m_pIndex->m_uAppNumber = m_uApplicationNumber;
    m_pIndex->m_strApplicationId = m_strApplicationId;
    m_pIndex->m_uRealmsetId = m_uRealmsetId;
    m_pIndex->m_strStowkeepName = m_strStowkeepName;
    m_pIndex->m_llSnapJobId = m_llSnapJobId;
    m_pIndex->m_llSnapRefTime = m_llSnapRefTime;
    m_pIndex->m_strResultsFolder = m_strResultFolderForJob;
    m_pIndex->m_nBackupType = static_cast<int32_t>(m_ulBackupType);
    return CZuError::Success();
}

// The index is null if Configure was not called or failed before choosing one. A failed rebuild
// returns before the cleanup step, so no state file is written for it.
CZuError CScanJobSnapBackup::Run()
{
    if (!m_pIndex)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No index rebuilder was chosen");
    CZuError error = m_pIndex->Run();
    if (error.IsError())
        return error.Push(FXLOC);
    error = Cleanup_DistributedBackup();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobSnapBackup::Cleanup_DistributedBackup()
{
    return m_bMultiNode ? CreateJRStateFile() : CZuError::Success();
}

// Tests the flag again because the method is public and can be called without
// Cleanup_DistributedBackup.
CZuError CScanJobSnapBackup::CreateJRStateFile()
{
    if (!m_bMultiNode)
        return CZuError::Success();
    LOG(0, "This is a multi-node backup copy job, creating JR state file with job ID %lld", static_cast<long long>(m_llJobId));
    CZuError error = CJobResultsStateFile::Write(m_strResultFolderForJob, m_llJobId);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
