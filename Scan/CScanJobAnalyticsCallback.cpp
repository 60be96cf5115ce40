/*
 * Builds the consumer chain that turns scanned items into index documents, and reports the
 * resulting counts to the job manager. The first GetOutputHandler call starts the one transmitter
 * under m_startLock and settles which file times the scan compares; each call then wraps the base
 * handler's consumers for its volume. After the scan, PostScanCountItems must run before
 * UpdateJMWithScanStats, which works from the counts it stores. The failures map has its own lock,
 * m_failuresLock, and is handed out as a copy.
 */
#include "Scan/CScanJobAnalyticsCallback.h"

#include <limits>

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/auto_lock.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/IndexTransmitter/CSolrTransmitter.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CStubbingFilterInterface.h"
#include "Scan/CAnalyticsItemConsumer.h"
#include "Scan/CBackupJobTypeEvaluatorAnalytics.h"
#include "Scan/CItemsProcessedConsumer.h"
#include "Scan/CScanFailureConsumerAnalytics.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
const char* const kSettingsSection = "FileSystemAgent";
const uint32_t kDefaultItemCountUpdateInterval = 1000;
// Used when the agent has no interval of its own: the change-time check is then due once more than
// seven days have passed.
const uint64_t kDefaultChangeTimeCheckIntervalDays = 7;

// Keeps a difference from going negative in the job manager's counters: 97 stays 97, while -3
// becomes 0.
int64_t ClampedSum(int64_t llValue)
{
    return llValue < 0 ? 0 : llValue;
}
}  // namespace

// Starts out pushing items during the scan with metadata alone. While these values stand,
// ShouldCompleteInScan answers true and the job ends in the scan phase.
CScanJobAnalyticsCallback::CScanJobAnalyticsCallback()
    : m_bCollectSecurityInfo(false), m_bCollectOwnerInfo(false), m_bPushOnlyMetaData(true), m_bPushContentInScan(false),
      m_bPushItemsInScan(true), m_bSolrInitFailure(false), m_llDeletedItemCount(0), m_llFolderCount(0), m_llFileCount(0)
{
}

CScanJobAnalyticsCallback::~CScanJobAnalyticsCallback() {}

std::string CScanJobAnalyticsCallback::AsString() const
{
    return "CUnixScanJobCallback/Analytics";
}

// Hands back a new handler for the volume and leaves ptrHandler untouched on failure. The lock
// covers just the start of the transmitter; the chain is built outside it, so volumes do not wait
// for each other there.
CZuError CScanJobAnalyticsCallback::GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler)
{
    {
        std::lock_guard<std::mutex> guard(m_startLock);
        // Once the start is marked as failed, later volumes get the stored first error with its
        // cause instead of another start attempt.
        if (m_bSolrInitFailure)
            return CZuError(m_startError).Push(FXLOC, "The index transmitter could not be started");
        if (!m_ptrTransmitter)
        {
            LOG(1, "Initializing Solr transmitter...");
            CZuError error = InitializeSolrTransmitter();
            if (error.IsError())
            {
                m_startError = error;
                return error.Push(FXLOC);
            }
            LOG(1, "Solr transmitter started");
            // Placed after the start because it asks the transmitter whether the client is a NAS
            // client. Being in this branch, it runs when the transmitter has just been started and
            // not again for each volume.
            DecideTimeChecks();
        }
    }

    std::shared_ptr<COutputHandler> ptrBaseHandler;
    CZuError error = CUnixScanJobCallback::GetOutputHandler(strVolume, ptrBaseHandler);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<CConsumerOutputHandler> ptrBaseConsumerHandler =
        std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrBaseHandler);
    std::shared_ptr<CConsumerOutputHandler> ptrNew = MakeNoThrow<CConsumerOutputHandler>();
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    if (!ptrBaseConsumerHandler)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "The output handler of [%s] has no item consumer", strVolume.c_str());
    CItemConsumerPtr ptrHead = ptrBaseConsumerHandler->GetItemConsumer();
    // Deleted items keep the base route in both modes; the wrapping below concerns the item
    // consumer alone.
    ptrNew->SetDeletedItemConsumer(ptrBaseConsumerHandler->GetDeletedItemConsumer());
    // Without pushing in the scan, the base consumer is used as it is: items are still collected,
    // but no documents are made and the progress counter is left out.
    if (!m_bPushItemsInScan)
    {
        ptrNew->SetItemConsumer(ptrHead);
        ptrHandler = ptrNew;
        return CZuError::Success();
    }

    std::string strMapped = strVolume;
    // The filter is looked up by the source path when the content is mapped; an empty answer from
    // the mapper means the volume's own path is used.
    if (m_ptrContentMapper)
    {
        const std::string strSource = m_ptrContentMapper->GetSourcePathOf(strVolume);
        if (!strSource.empty())
            strMapped = strSource;
    }
    std::shared_ptr<CStubbingFilterInterface> ptrFilter = GetStubbingFilterInterface(strMapped);
    if (ptrFilter)
    {
        error = ptrFilter->Prepare();
        if (error.IsError())
        {
            // A filter that cannot read its volume (a source path that is not mounted here)
            // filters nothing: the documents go without the skipped-for-archiving mark rather
            // than the scan failing for a mark.
            LOG(-1, "No stubbing filter for [%s]: %s", strMapped.c_str(), error.AsString(eErrorOutputText).c_str());
            ptrFilter.reset();
        }
    }
    // Takes the base consumer as the next link, so the chain runs from the counter to the
    // analytics consumer to the base consumer. Losing ptrHead here would cut the scan off from its
    // collect files.
    std::shared_ptr<CAnalyticsItemConsumer> ptrAnalytics = MakeNoThrow<CAnalyticsItemConsumer>(
        this, ptrHead, GetJobId(), m_ptrTransmitter, m_bCollectSecurityInfo, m_bCollectOwnerInfo, ptrFilter);
    if (!ptrAnalytics)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    std::string strGuid;
    Id::idAppIdGUID.TryRead(GetOptionsBag(), strGuid);
    ptrAnalytics->SetAppGUID(strGuid);
    ptrAnalytics->SetIncludeFilter(m_setInclude);
    ptrAnalytics->SetPushOnlyMetaData(m_bPushOnlyMetaData);
    ptrAnalytics->SetPushContentInScan(m_bPushContentInScan);

    // The batch size comes from the value the job's Configure wrote to the options bag; 1000 is
    // the starting value if the bag has none.
    uint32_t ulBatch = kDefaultItemCountUpdateInterval;
    Id::idItemCountUpdateInterval.TryRead(GetOptionsBag(), ulBatch);
    std::shared_ptr<CItemsProcessedConsumer> ptrCounter =
        MakeNoThrow<CItemsProcessedConsumer>(ptrAnalytics, GetJobId(), ulBatch);
    if (!ptrCounter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrNew->SetItemConsumer(ptrCounter);
    ptrHandler = ptrNew;
    return CZuError::Success();
}

// Times are in seconds. With an interval of 7 days the limit is 604800: an elapsed time of 604800
// is not yet due, 604801 is. A last check of 0, meaning none is recorded, is therefore due with
// any present-day clock.
bool CScanJobAnalyticsCallback::IsChangeTimeCheckDue(int64_t llNow, int64_t llLastCheck, uint64_t ullIntervalDays)
{
    if (llLastCheck >= llNow)
        return false;  // a check in the future (clock skew) counts as just made
    // The subtraction is done unsigned so that a negative last check cannot overflow; as
    // llLastCheck is below llNow, the result is the true distance.
    const uint64_t ullElapsed = uint64_t(llNow) - uint64_t(llLastCheck);
    const uint64_t ullLimitDays = uint64_t(std::numeric_limits<int64_t>::max()) / 86400u;
    // Guards the multiplication below: intervals from 106751991167300 days upward, which would
    // come to more seconds than a signed 64-bit time can hold, count as never due.
    if (ullIntervalDays >= ullLimitDays)
        return false;
    return ullElapsed > ullIntervalDays * 86400u;
}

// Writes its decisions to the options bag and does nothing without one. The access-time choice is
// written in each case, but the change-time choice only when the archive bit is off and just
// metadata is pushed; otherwise the bag keeps what it had.
void CScanJobAnalyticsCallback::DecideTimeChecks()
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return;
    const QDPlatformInfo settings;
    bool bUseArchiveBit = false;
    Id::idUseArchiveBit.TryRead(*ptrBag, bUseArchiveBit);

    uint64_t ullSkipAccess = 0;
    settings.getNumber(kSettingsSection, "nSkipAccessTimeCheck", ullSkipAccess);
    // Access times are used for NAS clients unless the skip setting is nonzero; a missing
    // transmitter counts as no NAS client.
    const bool bUseATime = ullSkipAccess == 0 && m_ptrTransmitter && m_ptrTransmitter->IsNasClient();

    if (!bUseArchiveBit && m_bPushOnlyMetaData)
    {
        uint64_t ullSkipChange = 0;
        settings.getNumber(kSettingsSection, "nSkipChangeTimeCheckAnalytics", ullSkipChange);
        LOG(1, "SkipChangeTimeCheckAnalytics[%lu]", (unsigned long)ullSkipChange);
        bool bUseCTime = false;
        if (ullSkipChange == 0)
        {
            uint64_t ullIntervalDays = kDefaultChangeTimeCheckIntervalDays;
            settings.getNumber(kSettingsSection, "nAnalyticsChangeTimeCheckInterval", ullIntervalDays);
            uint64_t ullAppId = 0;
            Id::idAppId.TryRead(*ptrBag, ullAppId);
            int64_t llLastCheck = 0;
            // The last check is kept per subclient: for id 12 the setting is
            // "12_nAnalyticsLastChangeTimeCheckTime".
            settings.getNumber(kSettingsSection,
                               FXErrorUtil::Format("%lu_%s", (unsigned long)ullAppId, "nAnalyticsLastChangeTimeCheckTime"),
                               llLastCheck);
            bUseCTime = IsChangeTimeCheckDue(CTimeStamp::Now().AsUnixTime(), llLastCheck, ullIntervalDays);
        }
        Id::idUseCTime.Write(*ptrBag, bUseCTime);
    }
    Id::idUseATime.Write(*ptrBag, bUseATime);
}

// Callers share one consumer, created on the first request under the lock, so two volumes cannot
// each make their own. The out pointer is cleared first and stays null on failure; a failed
// allocation is tried again by the next call.
CZuError CScanJobAnalyticsCallback::GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer)
{
    ptrConsumer.reset();
    auto_lock guard(m_csOutputResources);
    if (!m_ptrScanFailureConsumer)
        m_ptrScanFailureConsumer = MakeNoThrow<CScanFailureConsumerAnalytics>(this, m_ptrFileNameFactory, m_ptrContentMapper);
    if (!m_ptrScanFailureConsumer)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrConsumer = m_ptrScanFailureConsumer;
    return CZuError::Success();
}

CZuError CScanJobAnalyticsCallback::GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                                              std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator)
{
    ptrEvaluator = MakeNoThrow<CBackupJobTypeEvaluatorAnalytics>(ptrStatus);
    if (!ptrEvaluator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    return CZuError::Success();
}

CZuError CScanJobAnalyticsCallback::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    CZuError error = CUnixScanJobCallback::GetNextPhaseArguments(strText, action);
    // Added even when the base call failed, before its error is returned. The blanks on both sides
    // keep the switch apart from neighbouring arguments.
    strText += " -fla ";
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobAnalyticsCallback::ShouldCompleteInScan(bool& bComplete)
{
    CZuError error = CScanJobCallback::ShouldCompleteInScan(bComplete);
    if (error.IsError())
        return error.Push(FXLOC);
    // A yes from the base stands. Otherwise the job can end in the scan phase if there is no
    // content to push, or if the content is pushed during the scan, as no later phase is then
    // needed for it.
    if (!bComplete)
        bComplete = m_bPushOnlyMetaData || m_bPushContentInScan;
    return CZuError::Success();
}

// Sums into locals and assigns at the end, so a second call replaces the counts instead of
// doubling them. Folders are part of the processed items: collect files with 120 items (20
// folders) and 30 items (5 folders) give 25 folders and 125 files. Outputs without a flat collect
// file are skipped.
CZuError CScanJobAnalyticsCallback::PostScanCountItems()
{
    int64_t llTotal = 0;
    int64_t llFolders = 0;
    for (const COutputResources& resources : m_listOutputResources)
    {
        std::shared_ptr<CFlatCollectFile> ptrCollect = getItemConsumerInstanceOf<CFlatCollectFile>(resources.m_ptrCollectConsumer);
        if (!ptrCollect)
            continue;
        llTotal += int64_t(ptrCollect->getProcessedItemsCount());
        llFolders += int64_t(ptrCollect->getTotalFolderCount());
    }
    m_llFolderCount = llFolders;
    m_llFileCount = llTotal - llFolders;
    return CZuError::Success();
}

// Fails only when there is no job manager client. An update that does not get through is logged
// and the result is still success, so a reporting problem does not fail a finished scan.
CZuError CScanJobAnalyticsCallback::UpdateJMWithScanStats()
{
    const int64_t llFailedInIndex = m_ptrTransmitter ? m_ptrTransmitter->GetFailedItemCount() : 0;
    const int64_t llScanFailures = int64_t(GetFailuresMap().size());
    LOG(0, "TotalFiles[%lld], TotalFolders[%lld], DeletedItems[%lld], ScanFailures[%lld], SolrFailures[%lld]",
        (long long)m_llFileCount, (long long)m_llFolderCount, (long long)m_llDeletedItemCount, (long long)llScanFailures,
        (long long)llFailedInIndex);
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (!ptrClient)
    {
        LOG(-1, "Failed to get BkpJobClient object");
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Failed to get JMBkpOpsKH object");
    }
    // Index failures and scan failures go in as one figure: 8 failed documents and 3 entries in
    // the failures map are reported as 11.
    ptrClient->addContentIdxFileFailures(llFailedInIndex + llScanFailures);
    // Failed documents of the failures map are counted in the index's failures but never were
    // files or folders of the collect files: the totals never go below 0.
    ptrClient->setFilesSoFar(ClampedSum(m_llFileCount + m_llFolderCount + m_llDeletedItemCount - llFailedInIndex));
    CZuError error = ptrClient->updateInfo(false);
    if (error.IsError())
        LOG(-1, "Failed to update job mananger with the files so far count: %s", error.AsString(eErrorOutputText).c_str());
    if (!m_bPushItemsInScan)
        ptrClient->addFilesIndexed(ClampedSum(m_llDeletedItemCount - llFailedInIndex));
    error = ptrClient->updateInfo(false);
    if (error.IsError())
        LOG(-1, "Failed to update job mananger with the file indexed count: %s", error.AsString(eErrorOutputText).c_str());
    return CZuError::Success();
}

// Returns a copy made under the lock, so the caller can walk it without holding m_failuresLock
// while entries are still being added.
std::map<std::string, uint32_t> CScanJobAnalyticsCallback::GetFailuresMap() const
{
    std::lock_guard<std::mutex> guard(m_failuresLock);
    return m_mapFailures;
}

bool CScanJobAnalyticsCallback::IfScanFailuresEncountered()
{
    std::lock_guard<std::mutex> guard(m_failuresLock);
    return !m_mapFailures.empty();
}

bool CScanJobAnalyticsCallback::IsSolrInitFailure()
{
    return m_bSolrInitFailure;
}

std::string CScanJobAnalyticsCallback::GetSolrInitFailureReason()
{
    return m_strSolrFailureText;
}
