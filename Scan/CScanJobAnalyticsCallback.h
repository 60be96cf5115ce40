#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Scan/IAnalyticsResults.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

class CSolrTransmitter;

// The callback of file-analytics jobs (job type 32). It keeps the Unix callback's behaviour and
// adds the search index: the first output handler of the job starts the index transmitter (once,
// under the start lock) and decides whether change and access times take part in the selection;
// every volume's chain gets an item counter and the analytics link in front of the Unix chain.
// Items that fail during the scan are remembered in the failures map and sent as failed
// documents after the scan; items the dir-change post-processing finds deleted are sent as
// deleted documents. The phase arguments end in " -fla ".
//
// A transmitter that cannot be started is started only once: the failure and its text are kept,
// and every later volume gets the same error without a new attempt.
//
// Threads: scan threads call GetOutputHandler, GetScanFailureConsumer and
// AddFailedItemToFailuresMap concurrently (start lock, failures lock); everything else runs on
// the job's thread after the scan.
//
// The operations live in two files: CScanJobAnalyticsCallback.cpp (chain, hooks, totals) and
// CScanJobAnalyticsCallbackIndex.cpp (transmitter start, failed and deleted documents).
class CScanJobAnalyticsCallback : public CUnixScanJobCallback, public IAnalyticsResults
{
public:
    CScanJobAnalyticsCallback();
    ~CScanJobAnalyticsCallback() override;

    std::string AsString() const override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    CZuError ShouldCompleteInScan(bool& bComplete) override;
    CZuError GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                       std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator) override;

    std::shared_ptr<CSolrTransmitter> GetSolrTransmitter() override;
    CZuError AddDeletedItemsToSolr(const std::string& strPath) override;
    virtual CZuError AddFailedItemToFailuresMap(const CItemPtr& ptrItem);
    virtual CZuError ProcessFailures();
    virtual CZuError UpdateJMWithScanStats();

    CZuError InitializeSolrTransmitter();
    void SetSolrInitFailure(bool bFailure) { m_bSolrInitFailure = bFailure; }
    // Virtual so that the scan entry's test kinds can script the answers.
    bool IsSolrInitFailure() override;
    std::string GetSolrInitFailureReason() override;
    bool IfScanFailuresEncountered() override;
    // Sums the collect files' item and folder counts of every output group (always success).
    CZuError PostScanCountItems();

    int64_t GetFileCount() const { return m_llFileCount; }
    int64_t GetFolderCount() const { return m_llFolderCount; }
    int64_t GetDeletedItemCount() const { return m_llDeletedItemCount; }
    std::map<std::string, uint32_t> GetFailuresMap() const;

    // The attempt number in a job token: its third ":"-separated field as a decimal number; 0
    // when there is none or it is no number.
    static int ParseAttemptNumber(const std::string& strJobToken);
    // Whether change times are used again: the last check (Unix seconds) lies more than the
    // interval (days) before now. A last check in the future counts as just made.
    static bool IsChangeTimeCheckDue(int64_t llNow, int64_t llLastCheck, uint64_t ullIntervalDays);

protected:
    // The time-check decision of the job, made once after the transmitter started.
    void DecideTimeChecks();
    // The document of a failed or deleted path, attached to a new item of that path.
    CZuError MakePathDocument(const std::string& strPath, bool bDeleted, uint32_t uCode, CItemPtr& ptrItem);

    std::shared_ptr<CSolrTransmitter> m_ptrTransmitter;
    bool m_bCollectSecurityInfo;
    bool m_bCollectOwnerInfo;
    bool m_bPushOnlyMetaData;
    bool m_bPushContentInScan;
    bool m_bPushItemsInScan;
    bool m_bSolrInitFailure;
    std::string m_strSolrFailureText;
    CZuError m_startError;
    std::map<std::string, uint32_t> m_mapFailures;
    int64_t m_llDeletedItemCount;
    int64_t m_llFolderCount;
    int64_t m_llFileCount;
    std::set<std::string> m_setInclude;
    mutable std::mutex m_failuresLock;
    std::mutex m_startLock;
};

typedef std::shared_ptr<CScanJobAnalyticsCallback> CScanJobAnalyticsCallbackPtr;
