#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/EJobStatus.h"
#include "Platform/JobManager/EJobStatusFor.h"
#include "Platform/JobManager/QDJobStrCatAction.h"
#include "Scan/CScanPhaseSummary.h"
#include "Scan/EScanJobType.h"

class CBackupJobClient;
class CCommandLineArguments;
class CFileScanPhase;
class CScanJobCallback;
class CScanJobFactory;
class CScannerOptions;

// The scan engine's entry point. The host parses the job's command line, builds one CFileScan
// with it and calls Process once with the job factory: the job type is identified and admitted,
// the job and its callback are created and run, and the outcome is reported to the job manager.
//
// Process returns an error when the phase could not be started (missing options, unknown or
// refused job type, no job-manager client) and when the job's scanner options cannot be had;
// the job manager then hears of the failure only when its client already exists. Once the job
// ran, the outcome goes to the job manager and Process returns success (job type 34 reports
// nothing and returns the job's error). A run that asks for a file-server true-up retry
// ("SC:RestartScanForFileServerTrueUp") is repeated once with fresh objects; a repeated run that
// asks again fails the phase. No exception leaves Process: one that arises becomes the phase's
// error and the failure is reported.
//
// Admission: this scan is the second scan mode. A job type it does not handle, or a job on an
// application indexed the old way (IndexV1) that is not admitted to this scan, is refused so
// that the old method runs instead.
class CFileScan
{
public:
    explicit CFileScan(std::shared_ptr<CCommandLineArguments> ptrArgs);
    virtual ~CFileScan();

    // Runs the scan phase of the job.
    virtual CZuError Process(std::shared_ptr<CScanJobFactory> ptrFactory);

    // True when this scan must refuse the job type (10, 18, 21 and 47 always; 44 when the agent
    // setting "sEnableV1ScanForSnapDiff" starts with y or Y).
    bool UnSupportedType(EScanJobType type);
    // True when this scan may run although IndexV2 is not in use: type 50, or an application
    // type admitted under IndexV1 (5, 22, 38, 80, 104, 106, 125, 1000).
    bool AllowToRunNewScanIndexV1(EScanJobType type);
    // True when IndexV2 is enabled for the job's application.
    bool IsIndexV2();
    // Client application types of file-server scans (CScannerOptions::IsFileServerClientType).
    static bool IsFileServerScan(int32_t nClientAppType);
    // Distributed application types of distributed cluster scans: Gluster and Lustre.
    static bool IsDistributedClusterScan(int32_t nDistributedAppType);
    // True when the next phase must receive " -TrueUp ": a true-up qualified job of a
    // file-server or distributed cluster scan.
    bool IsTrueUpArgumentRequired(std::shared_ptr<CScannerOptions> ptrOptions);

    // True when the next-phase text holds the argument as a whole word (at the start or after a
    // blank, and at the end or before a blank).
    static bool HasArgument(const std::string& strText, const std::string& strArgument);

    // Repeated runs allowed after the first one.
    // The failures a scan's callback counted and the failure list it wrote (every scan's summary
    // shows them the same way).
    static void NoteFailures(CScanJobCallback& callback, CScanPhaseSummary& summary);
    // Forgets the failure list unless it is one of the summary's work files (this phase wrote it).
    static void KeepWrittenFailureList(CScanPhaseSummary& summary);

    static constexpr int kMaxRepeatedRuns = 1;

    // What the last Process call told the job manager (the host reads it afterwards): whether
    // the job manager accepted a completion, its status, the failure it reported (success when
    // the phase did not fail, or the job marked itself failed without an error), and the error
    // of a completion the job manager did not accept.
    bool WasOutcomeSent() const { return m_bOutcomeSent; }
    EJobStatus GetSentStatus() const { return m_sentStatus; }
    const CZuError& GetReportedFailure() const { return m_reportedFailure; }
    const CZuError& GetCompletionError() const { return m_completionError; }
    // What the last Process call did, for the person running it (job id 0: it never knew its job).
    const CScanPhaseSummary& GetSummary() const { return m_summary; }

    // Win32 error of a phase whose job manager cannot be reached (no job-manager client).
    static constexpr uint32_t kJobManagerUnreachable = FXWin32::kServerUnavailable;
    // The refusal of a job kind this scan does not run (UnSupportedType), with the kind's
    // EScanJobType::AsString for "%s": the words the log and the job manager get (Win32 1630).
    static constexpr const char* kUnsupportedTypeFormat = "Scan job [%s] not supported in scan mode V2, yet";
    // What follows "Subclient [<realmset>:<number>]" when the subclient of "-a" is not defined.
    static constexpr const char* kSubclientNotDefined = "is not defined: the kind of scan cannot be chosen";

    // The refusal of a job of a kind this scan does not run (kUnsupportedTypeFormat).
    static CZuError KindNotSupported(EScanJobType type);
    // "Subclient [<strApp>] " kSubclientNotDefined.
    static CZuError SubclientNotDefined(const std::string& strApp);
    // A subclient whose configuration the management server answers with status nStatus.
    static CZuError ConfigurationUnread(const std::string& strApp, int nStatus);
    // A proxy-client subclient strApp whose client strClient has the proxy client id nId (none above 0).
    static CZuError NoProxyClientId(const std::string& strClient, const std::string& strApp, int nId);

protected:
    std::shared_ptr<CBackupJobClient> m_ptrJobClient;
    std::shared_ptr<CCommandLineArguments> m_ptrArgs;

private:
    // Process without its exception boundary.
    CZuError ProcessPhase(const std::shared_ptr<CScanJobFactory>& ptrFactory, CFileScanPhase& phase);
    // From the command line to the job-manager client (CFileScanStart.cpp).
    CZuError StartPhase(const std::shared_ptr<CScanJobFactory>& ptrFactory, CFileScanPhase& phase);
    // The runs of the job (CFileScanRun.cpp). An error is returned only when the callback's
    // scanner options cannot be had; every other failure is left in the phase's main error.
    CZuError RunJob(const std::shared_ptr<CScanJobFactory>& ptrFactory, CFileScanPhase& phase);
    // The keys written before the job reads its command line: job type, snapshot flag, app type.
    void SeedJobKeys(const std::shared_ptr<CScanJobFactory>& ptrFactory, CFileScanPhase& phase, const CBagPtr& ptrBag);
    // "ScanStartTime": kept when the bag already holds it, else the current time.
    void TakeScanStartTime(CFileScanPhase& phase, const CBagPtr& ptrBag);
    // The keys written after it: client name, modes, and the marks of a repeated run.
    void SeedRunKeys(CFileScanPhase& phase, const CBagPtr& ptrBag);

    // The report after the last run (CFileScanReport.cpp).
    CZuError ReportPhase(CFileScanPhase& phase);
    CZuError ReportCommon(CFileScanPhase& phase);
    void ReportCompleteInScan(CFileScanPhase& phase);
    // The entry's own additions to the next-phase text (needs the callback's options again).
    CZuError AddEntryArguments(CFileScanPhase& phase, std::string& strText);
    void ReportCompletion(CFileScanPhase& phase);
    CZuError FailAndFinish(CFileScanPhase& phase);
    // The failure completion of a phase whose callback's options cannot be had, then the error.
    CZuError ReportOptionsFailure(CFileScanPhase& phase, CZuError error);
    // The completion of the phase or job, recorded for the host (WasOutcomeSent, ...); the
    // job manager's error when it does not accept it.
    CZuError SendCompletion(EJobStatus status, EJobStatusFor statusFor, const CZuError& failure);
    // The error as the job's pending cause: an event message with the arguments its message
    // number takes, any other error as "scan failed" (0x13000359) with the error's text.
    void SetPendingCause(const CZuError& error);
    // The cause of a job type that could not be identified, pushed under "Failed to determine
    // scan job type" (CFileScanStart.cpp).
    CZuError IdentificationError();
    // The job manager's last error as Win32 995 "Error updating Job Manager: %d:%s".
    CZuError LastUpdateError() const;
    // Gives the job manager the phase's scan start time as reference time; on failure logs
    // "Error setting reference time to [<time>] for <what>.", keeps the failure in the phase's
    // main error and answers false.
    bool SendReferenceTime(CFileScanPhase& phase, const char* what);
    // The event message as the job's pending cause and event (severity 6), through the event
    // sender; logged when no sender is installed.
    static void SendPendingCauseAndEvent(const CZuError& cause);

    // The extra steps of file analytics (CFileScanAnalytics.cpp); false when the report goes
    // on with failure and finish.
    bool ReportAnalytics(CFileScanPhase& phase);

    // A failure of the whole call (an exception), reported when the job-manager client exists.
    CZuError ReportException(CFileScanPhase& phase, const CZuError& error);
    // The totals the report gave the job manager, for the summary (CFileScanSummary.cpp).
    void NoteReportedTotals(CFileScanPhase& phase, int nStreams);
    // The job, level, results folder and failures of the phase as it ended.
    void NoteSummary(const CFileScanPhase& phase);
    // Once the phase's objects are gone: the work files the job wrote in its folder since the
    // phase began, what its kind counts in them, and the failure list when it is one of them.
    void NoteWorkFiles(EScanJobType jobType);
    // The options the next job of this kind takes (CNextJobOptions): the reference time the
    // next-phase text hands on, this job's id, its last full or the snapshot job it cataloged.
    void NoteNextPhaseArguments(const CFileScanPhase& phase, const std::string& strText);

    bool m_bOutcomeSent = false;
    EJobStatus m_sentStatus;
    CZuError m_reportedFailure;
    CZuError m_completionError;
    CScanPhaseSummary m_summary;
    // When the last Process call began (on the clock of file-change stamps).
    timespec m_phaseStart = {0, 0};

    CFileScan(const CFileScan&) = delete;
    CFileScan& operator=(const CFileScan&) = delete;
};

typedef std::shared_ptr<CFileScan> CFileScanPtr;
