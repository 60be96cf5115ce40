// CScanJobCallback: the consumers and evaluators that the callback creates for the job and for
// each volume's item chain, the reference time of the scan and the job-kind decisions read from
// the settings.
#include <mutex>
#include <new>
#include <set>

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/ScanEngine/CBasicPathEnumerator.h"
#include "Scan/CAdHocConsumer.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/CLaptopSyncConsumer.h"
#include "Scan/CMaxFileCTimeConsumer.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/SXScannerConfigurationBagId.h"

// Made once per callback, under the callback's lock: concurrent first requests get one consumer.
CZuError CScanJobCallback::GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer)
{
    // Cleared before anything can fail, so a caller that gets an error is not left holding a
    // consumer from an earlier call.
    ptrConsumer.reset();
    auto_lock guard(m_csOutputResources);
    if (!m_ptrScanFailureConsumer)
    {
        m_ptrScanFailureConsumer = MakeNoThrow<CFileSystemScanFailureConsumer>(m_ptrFileNameFactory, m_ptrContentMapper);
        if (!m_ptrScanFailureConsumer)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotEnoughMemory);
    }
    ptrConsumer = m_ptrScanFailureConsumer;
    return CZuError::Success();
}

// Returns the consumer that GetScanFailureConsumer has made, or null while there is none. It never
// creates one, so a caller can find out whether failures were being collected without causing an
// allocation.
std::shared_ptr<CItemConsumer> CScanJobCallback::PeekScanFailureConsumer()
{
    auto_lock guard(m_csOutputResources);
    // The returned shared_ptr is copied before the guard releases the lock, so the copy cannot
    // race with the creation in GetScanFailureConsumer.
    return m_ptrScanFailureConsumer;
}

CZuError CScanJobCallback::ReportScanFailure(const std::shared_ptr<CItem>& /*ptrItem*/, const CZuError& /*error*/)
{
    return CZuError::Success();
}

// Takes effect only once the failure consumer exists. A call made before that does nothing and is
// not remembered for a consumer created later, so GetScanFailureConsumer has to come first.
void CScanJobCallback::ConfigureScanFailureConsumerErrorCtrl(const std::string& strApplicationId)
{
    if (m_ptrScanFailureConsumer)
        m_ptrScanFailureConsumer->SetQdErrorControl(m_ptrJobCtrlClient, strApplicationId);
}

// Unlike the failure consumer, the evaluator is not kept in the callback: each successful call
// makes a new one around the given status, and the caller holds it.
CZuError CScanJobCallback::GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                                     std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator)
{
    ptrEvaluator = MakeNoThrow<CBackupJobTypeEvaluator>(ptrStatus);
    if (!ptrEvaluator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

bool CScanJobCallback::IsAdHocBackupJob()
{
    // False is the answer that stands when the read stores nothing, so a job counts as ad-hoc only
    // if the setting says so.
    bool bAdHoc = false;
    SXScannerConfigurationBagId::idOnDemandAdHocBackup.TryRead(GetOptionsBag(), bAdHoc);
    return bAdHoc;
}

bool CScanJobCallback::IsDisableFailedFileProcessingForAdHocBackupJob()
{
    bool bDisable = false;
    SXScannerConfigurationBagId::idOnDemandDisableFailedFilesProcessing.TryRead(GetOptionsBag(), bDisable);
    return bDisable;
}

// Replaces the stored filters and content as a whole. CreateAndAddAdHocConsumer passes them to the
// consumer's constructor, so they must be set before the chain is built.
void CScanJobCallback::SetAdHocContentAndFilter(std::shared_ptr<CFilterSet> ptrContentFilter,
                                                std::shared_ptr<CFilterSet> ptrFilter,
                                                const std::list<std::string>& listContent)
{
    m_ptrAdHocContentFilter = ptrContentFilter;
    m_ptrAdHocFilter = ptrFilter;
    m_listAdHocContent = listContent;
}

// Puts the ad-hoc consumer in front of the chain: it receives the current head and then becomes
// the head. For other jobs, and for criteria-based ad-hoc jobs, the chain stays as it is and the
// call still succeeds.
CZuError CScanJobCallback::CreateAndAddAdHocConsumer(std::shared_ptr<CItemConsumer>& ptrChainHead)
{
    if (!IsAdHocBackupJob() || IsCriteriaBasedAdHocBackupJob())
        return CZuError::Success();
    std::shared_ptr<CAdHocConsumer> ptrAdHoc =
        MakeNoThrow<CAdHocConsumer>(ptrChainHead, 0, m_ptrAdHocContentFilter, m_ptrAdHocFilter, m_listAdHocContent);
    // The head is replaced only after this check, so a failed allocation leaves the caller's chain
    // intact.
    if (!ptrAdHoc)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate the ad-hoc consumer");
    ptrChainHead = ptrAdHoc;
    return CZuError::Success();
}

// Wraps the chain in the same way as the ad-hoc consumer, so the consumer added last is the first
// in the chain. The consumer is given a plain pointer to this callback, which does not keep the
// callback alive.
CZuError CScanJobCallback::CreateAndAddFileCTimeConsumer(std::shared_ptr<CItemConsumer>& ptrChainHead)
{
    if (!m_bUseLargestFileCTime)
        return CZuError::Success();
    int64_t llScanStartTime = 0;
    SXScannerConfigurationBagId::idScanStartTime.TryRead(GetOptionsBag(), llScanStartTime);
    std::shared_ptr<CMaxFileCTimeConsumer> ptrCTime =
        MakeNoThrow<CMaxFileCTimeConsumer>(this, ptrChainHead, llScanStartTime, m_llJobId);
    if (!ptrCTime)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "Failed to allocate the file ctime consumer");
    ptrChainHead = ptrCTime;
    LOG(5, "added file ctime consumer");
    return CZuError::Success();
}

// Tests the same flag as getScanReftTime, so the two must change together.
bool CScanJobCallback::shouldOverrideScanReftTime()
{
    return m_bUseLargestFileCTime;
}

// The reference time is the largest file ctime when that mode is on, otherwise the start time of
// the scan. Both are handled as Unix times; a start time that is not read stays 0.
CTimeStamp CScanJobCallback::getScanReftTime()
{
    if (m_bUseLargestFileCTime)
        return CTimeStamp::FromUnixTime(m_llLargestFileCTime);
    int64_t llScanStartTime = 0;
    SXScannerConfigurationBagId::idScanStartTime.TryRead(GetOptionsBag(), llScanStartTime);
    return CTimeStamp::FromUnixTime(llScanStartTime);
}

std::shared_ptr<CPathEnumerator> CScanJobCallback::GetPathEnumertor()
{
    // Both statics belong to the function and not to the object, so all callbacks in the process
    // share one enumerator.
    static std::once_flag once;
    static std::shared_ptr<CPathEnumerator> ptrEnumerator;
    // If make_shared throws, call_once leaves the flag unset and the next caller tries again.
    std::call_once(once, [] { ptrEnumerator = std::make_shared<CBasicPathEnumerator>(); });
    return ptrEnumerator;
}

// Picks the larger of two job ids according to the backup level. With full 120, incremental 135
// and synthetic full 140, level 2 gives 135, level 4 gives 140 and any other level gives 0.
int64_t CScanJobCallback::GetPreviousJobId(int64_t llLastFullJobId, int64_t llLastIncrJobId, int64_t llLastSynthFullJobId)
{
    LOG(0, "LastFullJobId[%lld], LastIncrJobId[%lld], Backuptype[%lu]", (long long)llLastFullJobId,
        (long long)llLastIncrJobId, (unsigned long)m_uBackupLevel);
    if (m_uBackupLevel == 2)
        return llLastFullJobId > llLastIncrJobId ? llLastFullJobId : llLastIncrJobId;
    if (m_uBackupLevel == 4)
        return llLastFullJobId > llLastSynthFullJobId ? llLastFullJobId : llLastSynthFullJobId;
    return 0;
}

void CScanJobCallback::GetChangedSyncFolders(std::vector<uint64_t>& vecIds)
{
    vecIds.clear();
    if (m_mapSyncFolders.empty())
        return;
    // The set merges folders reported by several consumers and puts them in ascending order: {7,
    // 3} and {3, 9} come out as 3, 7, 9.
    std::set<uint64_t> setIds;
    for (const std::shared_ptr<CLaptopSyncConsumer>& ptrConsumer : m_listLaptopSyncConsumers)
    {
        if (!ptrConsumer)
            continue;
        const std::vector<uint64_t>& changed = ptrConsumer->GetChangedSyncFolders();
        setIds.insert(changed.begin(), changed.end());
    }
    for (uint64_t id : setIds)
    {
        LOG(0, "Sync Folder ID [%lu] has changed", (unsigned long)id);
        vecIds.push_back(id);
    }
}

bool CScanJobCallback::IsAutoSubclientDirCleanupEnabled()
{
    int32_t nAppType = 0;
    SXScannerConfigurationBagId::idDistributedAppType.TryRead(GetOptionsBag(), nAppType);
    // Any nonzero distributed app type switches the cleanup off, whatever the enable setting says.
    if (nAppType != 0)
        return false;
    bool bEnabled = false;
    SXScannerConfigurationBagId::idEnableAutoSubclientDirCleanup.TryRead(GetOptionsBag(), bEnabled);
    return bEnabled;
}
