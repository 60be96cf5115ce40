#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CScanJobFileSystem.h"
#include "Scan/IAnalyticsJobResults.h"

class CBag;
class CSolrTransmitter;
class CScanJobAnalyticsCallback;

// The file-analytics job (job type 32): a file-system scan whose selected items become documents
// of the search index (through its callback, CScanJobAnalyticsCallback). It marks the job as an
// analytics job before the base configuration, may clear the reference time ("-fat" 8388608 or
// the reanalyze task option), publishes the client's and subclient's identities, takes the
// archive bit from the agent setting alone and uses CSubClientContentAnalytics. Prepare appends
// the index side's failure lists to "Failures.qdf"; Run takes the callback's transmitter and
// sends the failed items; Cleanup counts the collect files, renames "DCTmp.qdf" when the job
// completes in the scan phase, appends the scan failures, stops the transmitter on every path and
// reports the totals.
//
// Everything runs on the job's thread; the transmitter's threads end in StopSolrTransmitter.
// The operations live in CScanJobAnalytics.cpp (life cycle) and CScanJobAnalyticsFailures.cpp
// (failure lists and transmitter state).
class CScanJobAnalytics : public CScanJobFileSystem, public IAnalyticsJobResults
{
public:
    static constexpr uint32_t kAnalyticsNoReference = 0x800000;
    static constexpr uint32_t kAnalyticsKeepReference = 0x1000000;
    static constexpr uint32_t kReanalyzeTaskOption = 0x2C8F190E;

    CScanJobAnalytics();
    ~CScanJobAnalytics() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Run() override;
    CZuError Cleanup() override;
    CZuError Configure_ArchiveBit() override;
    CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime) override;
    CZuError Configure_SubclientContentParameters() override;
    CZuError Cleanup_PostProcessCollectFiles() override;
    CZuError Cleanup_RenameDCAndOtherImportantFiles() override;
    CZuError Cleanup_PostCleanup() override;
    CZuError Cleanup_MarkTrueUpComplete() override;

    // Failure lists (CScanJobAnalyticsFailures.cpp).
    CZuError CopyScanFailuresToFailures();
    CZuError AppendSolrFailuresToFailures();
    // Transmitter state; virtual so that the scan entry's test kinds can script the answers.
    bool IfPushDataToSolrFailed() override;
    bool IsSolrTransmitterAborted() override;
    std::string GetSolrFailureReason() override;
    CZuError StopSolrTransmitter();

    uint32_t GetAnalyticsBackupType() const { return m_uAnalyticsBackupType; }
    int64_t GetJobReferenceTime() const { return m_nRefTime; }
    // A scan-failure line as "Failures.qdf" holds it: the kind ("file"/"folder", any case),
    // blanks and an error text after the code ("#...") removed; empty for a line to skip (tab
    // lines, empty lines).
    static std::string ConvertScanFailureLine(const std::string& strLine);

protected:
    std::shared_ptr<CScanJobAnalyticsCallback> AnalyticsCallback() const;
    // Writes the client's id and the subclient's GUID, id and ACL setting into the bag ("ClientID",
    // "SC:AppIdGUID", "appId", "SecurityInfoVal"): 774 without a client id, 1627 without a subclient.
    CZuError PublishClientAndSubclient(CBag& bag, uint64_t& ullSubclientId);
    // Closes the dir-change file of every output group (failures logged).
    void CloseGroupDirChangeFiles();
    // Appends the non-empty lines of one index-side file (scan side or backup side) and removes it.
    CZuError AppendIndexFailureFile(int fdList, const std::string& strList, const std::string& strSource, bool bScanSide);

    uint32_t m_uAnalyticsBackupType;
    std::shared_ptr<CSolrTransmitter> m_ptrTransmitter;
    bool m_bDirChangeRenamed;
};

typedef std::shared_ptr<CScanJobAnalytics> CScanJobAnalyticsPtr;
