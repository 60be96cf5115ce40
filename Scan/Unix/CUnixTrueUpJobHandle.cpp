// The true-up handle of file-system jobs: construction, initialisation, completion mark.
#include "Scan/Unix/CUnixTrueUpJobHandle.h"

#include <ctime>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"
#include "Platform/Config/App_MiscOptions.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/JMBkpOpsFactory.h"
#include "Platform/Services/ICache.h"
#include "Platform/TrueUp/CTrueUpBrowseHandler.h"
#include "Platform/TrueUp/CTrueUpCompareOptions.h"
#include "Platform/TrueUp/TrueUpStateManager.h"
#include "Scan/CBagJobType.h"
#include "Scan/CClientCacheLoader.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixTrueUpDifferenceCallback.h"

using namespace SXScannerConfigurationBagId;

namespace
{
const char* const kStateFile = "TrueupState.qdf";
const int kMiscOptionTrueUpDone = 38;
const uint32_t kCacheItemTrueUpDone = 41;
const int kPostOpsReason = 1;
} // namespace

CUnixTrueUpJobHandle::CUnixTrueUpJobHandle(const _TrueUpConfig_& config)
    : CTrueUpJobHandle(config),
      m_ullLastTrueUpRefTime(0),
      m_ullRealmsetId(0),
      m_ullBackupSetId(0),
      m_ullSubclientId(0),
      m_ullInstanceId(0),
      m_config(config),
      m_scanJobType(EScanJobType::eNone)
{
}

CUnixTrueUpJobHandle::~CUnixTrueUpJobHandle() {}

std::shared_ptr<CBag> CUnixTrueUpJobHandle::GetBag() const
{
    return m_config.m_ptrScannerOptions ? m_config.m_ptrScannerOptions->GetConfigurationBag() : CBagPtr();
}

std::string CUnixTrueUpJobHandle::GetStateFile() const
{
    std::string path = m_strResultsFolder;
    FXPath::Append(path, kStateFile);
    return path;
}

EScanJobType CUnixTrueUpJobHandle::GetScanJobType()
{
    CBagPtr ptrBag = GetBag();
    return ptrBag ? CBagJobType::Read(*ptrBag) : EScanJobType(EScanJobType::eNone);
}

void CUnixTrueUpJobHandle::RequestPostOps()
{
    if (m_ptrJMBkpOps)
        m_ptrJMBkpOps->requestPostOpsPhase(kPostOpsReason);
}

CZuError CUnixTrueUpJobHandle::CreateBrowseHandler(uint64_t ullAppType, uint64_t ullClientId, int nDirChangeType)
{
    m_ptrBrowseHandler = MakeNoThrow<CTrueUpBrowseHandler>(m_ullSubclientId, m_ullRealmsetId, ullAppType, ullClientId,
                                                           m_ullInstanceId, m_ullBackupSetId, m_strResultsFolder,
                                                           m_config.m_strClientName, nDirChangeType, 1);
    if (!m_ptrBrowseHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CUnixTrueUpJobHandle::InitializeTrueUpJob()
{
    QDDebugFunction trace(2, "CUnixTrueUpJobHandle::InitializeTrueUpJob");
    std::shared_ptr<CScanJobCallback> ptrCallback = m_config.m_ptrScanJobCallback;
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "ScanJobCallback is not set.");
    m_scanJobType = GetScanJobType();
    ApplicationId appId(m_config.m_strApplicationId);
    m_strResultsFolder = ptrCallback->GetResultsPath();
    // The state file lives in the results folder; without one it would land wherever the
    // process happens to run.
    if (m_strResultsFolder.empty() || m_strResultsFolder[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No job-results folder for the true-up state file [%s]",
                                       m_strResultsFolder.c_str());

    Instance* pInstance = appId.getInstance();
    if (!pInstance)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting Instance object");
    BackupSet* pBackupSet = appId.getBackupSet();
    if (!pBackupSet)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting BackupSet object");
    m_ptrJMBkpOps = JMBkpOpsFactory::allocObj(0, CBackupJobClient::instance(), ptrCallback->GetJobCtrlClient());
    if (!m_ptrJMBkpOps)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting job manager backup operations object");
    Subclient* pSubclient = appId.getSubclient();
    if (!pSubclient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting Subclient object");
    Realmset* pRealmset = appId.getRealmset();
    if (!pRealmset)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting Realmset object");
    QDClient* pClient = appId.getClient();
    if (!pClient)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting Client object");
    m_ullInstanceId = pInstance->getId();
    m_ullSubclientId = pSubclient->getSubclientId();
    m_ullBackupSetId = pBackupSet->getId();
    uint64_t ullClientId = 0, ullAppType = 0;
    if (int status = pRealmset->getRealmsetId(m_ullRealmsetId))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting realmset id, status %d", status);
    CZuError clientError = pClient->getClientId(ullClientId);
    if (clientError.IsError())
        return FXErrorUtil::ErrorWin32CausedBy(FXLOC, FXWin32::kErrorsEncountered, clientError, "Error getting client id");
    if (int status = appId.getAppType(ullAppType))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Error getting application type, status %d", status);

    ptrCallback->SetTrueUpFlag(false);
    const bool bUseMTime = idUseMTime.ReadOr(ptrCallback->GetScannerConfigurationBag(), true);
    bool bUseCTime = idUseCTime.ReadOr(ptrCallback->GetScannerConfigurationBag(), true);

    bool bQualified = false, bDCReady = false, bQueryIndex = false;
    int nJobType = 0;
    CZuError error = IsJobQualifiedForRunningTrueUp(bQualified, bDCReady, bQueryIndex, nJobType);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetBag();
    if (!bQualified)
    {
        LOG(0, "Job doesn't qualify for TrueUp");
        if (ptrBag)
            idTrueUpQualified.Write(*ptrBag, false);
        return CZuError::Success();
    }

    const int nDirChangeType = (m_config.m_bLastJobFull || m_config.m_bAfterSynthFull) ? 1 : 2;
    bool bMarker = false;
    // This scan queries the index and compares.
    auto queryInThisScan = [&]() -> CZuError {
        ptrCallback->SetTrueUpFlag(true);
        CZuError created = CreateBrowseHandler(ullAppType, ullClientId, nDirChangeType);
        if (created.IsError())
            return created;
        m_ptrBrowseHandler->SetQueryIndexFlag(true);
        bMarker = true;
        return CZuError::Success();
    };
    if (!m_config.m_bLaptopClient)
    {
        LOG(0, "Running TrueUp for non-laptop client");
        error = queryInThisScan();
        if (error.IsError())
            return error;
    }
    else
    {
        LOG(0, "Running TrueUp for laptop client");
        if (bQueryIndex)
        {
            LOG(0, "Query archive for laptop client in this job");
            error = queryInThisScan();
            if (error.IsError())
                return error;
        }
        else if (bDCReady)
        {
            LOG(0, "Will run PostOps phase for marking TrueUp complete");
            error = CreateBrowseHandler(ullAppType, ullClientId, nDirChangeType);
            if (error.IsError())
                return error;
            std::string strImage = m_strResultsFolder;
            FXPath::Append(strImage, nDirChangeType == 1 ? "DCTot.qdf" : "DCInc.qdf");
            error = m_ptrBrowseHandler->SetTrueUpDirChangeFileName(strImage);
            if (error.IsError())
                return error.Push(FXLOC);
            m_ptrBrowseHandler->SetQueryIndexFlag(false);
            ptrCallback->SetTrueUpFlag(true);
            bMarker = true;
            RequestPostOps();
        }
        else
        {
            LOG(0, "Will run PostOps phase for Index Query");
            TrueUpStateManager state(m_config.m_llJobId, m_config.m_llJobId, int32_t(m_config.m_llBackupType),
                                     m_ullLastTrueUpRefTime, false, true);
            state.SetQueryIndexSet(false);
            // The post-operations phase and the next job act on this state: without it the
            // index query would never be asked for.
            CZuError saveError = state.SaveStatetoDoc(GetStateFile());
            if (saveError.IsError())
                return saveError.Push(FXLOC, "Cannot save the true-up state to [%s]", GetStateFile().c_str());
            if (ptrBag)
                idTrueUpLaptopFirstPhase.Write(*ptrBag, true);
            RequestPostOps();
        }
    }

    if (m_ptrBrowseHandler)
    {
        m_ptrCompareOptions = MakeNoThrow<CTrueUpCompareOptions>();
        if (!m_ptrCompareOptions)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        if (idPreserveATimeThroughRegKey.ReadOr(GetBag(), false))
        {
            LOG(0, "Preserve Access Time Registry key [sPreserveATime]=[Y] is set, Disabling TrueUp comparison using ctime");
            bUseCTime = false;
        }
        LOG(0, "TrueUp comparison using CTime [%d], MTime [%d]", bUseCTime ? 1 : 0, bUseMTime ? 1 : 0);
        if (!bUseCTime)
            m_ptrCompareOptions->SetSkipChangeTimeCheck(true);
        if (!bUseMTime)
            m_ptrCompareOptions->SetSkipModifiedTimeCheck(true);
        if (idHonorArchiveRetention.ReadOr(GetBag(), false))
        {
            LOG(0, "Job based retention is enabled; Disable backup of stubs during TrueUp");
            m_ptrCompareOptions->SetSkipAllCheckForStub(true);
        }
    }
    if (ptrBag)
        idTrueUpQualified.Write(*ptrBag, bMarker);
    m_ptrDifferenceCallback = MakeNoThrow<CUnixTrueUpDifferenceCallback>(false, ptrCallback);
    if (!m_ptrDifferenceCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CUnixTrueUpJobHandle::MarkTrueUpJobComplete()
{
    std::shared_ptr<CScanJobCallback> ptrCallback = m_config.m_ptrScanJobCallback;
    if (!ptrCallback || !ptrCallback->GetTrueUpFlag())
        return CZuError::Success();
    if (m_ullRealmsetId > UINT32_MAX)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Realmset id %llu does not fit the job manager's field",
                                       (unsigned long long)m_ullRealmsetId);
    App_MiscOptions miscOptions;
    int result = miscOptions.setMiscOption(m_config.m_llJobId, kMiscOptionTrueUpDone, 0, 1, std::string(),
                                           uint32_t(m_ullRealmsetId), nullptr);
    if (result != 0)
        return FXErrorUtil::ErrorQDResult(FXLOC, result, "Failed to mark TrueUp job");
    if (m_config.m_bLaptopClient)
    {
        CZuError error = SetTrueUpDoneForTarnwick();
        if (error.IsError())
            return error.Push(FXLOC, "SetTrueUpDoneForTarnwick failed");
    }
    else
        m_ullLastTrueUpRefTime = uint64_t(time(nullptr));
    TrueUpStateManager state(m_config.m_llJobId, m_config.m_llJobId, int32_t(m_config.m_llBackupType),
                             m_ullLastTrueUpRefTime, false, m_config.m_bLaptopClient);
    state.SetTrueUpDCReadyForScan(false);
    CZuError error = state.SaveStatetoDoc(GetStateFile());
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(1, "Successfully changed TrueUp state as no files were qualified for backup");
    return CZuError::Success();
}

CZuError CUnixTrueUpJobHandle::SetTrueUpDoneForTarnwick()
{
    if (!idCloudLaptopBackup.ReadOr(GetBag(), false))
        return CZuError::Success();
    std::shared_ptr<ICache> ptrCache;
    CZuError error = CClientCacheLoader::Load(uint32_t(m_ullSubclientId), ptrCache);
    if (error.IsError())
        return error.Push(FXLOC);
    error = ptrCache->SetValue(kCacheItemTrueUpDone, 1);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot mark the true-up done in the client cache");
    LOG(0, "Marked TrueUp done for Tarnwick Laptop");
    return CZuError::Success();
}
