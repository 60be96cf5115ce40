#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"
#include "Platform/JobManager/EJobStatus.h"
#include "Platform/JobManager/EJobStatusFor.h"
#include "Platform/JobManager/EvEvent.h"
#include "Scan/CScanJob.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/EScanJobType.h"

class CScannerOptions;
class ISendEventInterface;

// The working state of one call of CFileScan::Process: what the start of the phase found out,
// the objects of the current run of the job, and the state of the report that follows the last
// run. It lives on the host's thread for the duration of the call.
class CFileScanPhase
{
public:
    CFileScanPhase();
    ~CFileScanPhase();

    std::string strInstance;
    EScanJobType jobType;
    int64_t llJobId;
    std::string strJobToken;
    std::string strClientName;
    std::string strServerName;

    // The current run's objects (the callback may still be the previous run's, see CFileScan).
    CScanJobPtr ptrJob;
    CScanJobCallbackPtr ptrCallback;
    std::shared_ptr<CScannerOptions> ptrScannerOptions;

    // Start of the current run; the reference time reported to the job manager.
    CTimeStamp scanStartTime;
    bool bLaptopBackup;
    bool bRestart;
    // Runs started so far (the first run and its repetitions).
    int nRuns;
    CZuError mainError;

    // The phase's event object: every event of the process reports the job id set on it.
    EvEvent event;

    // The event sink the entry installed because none was installed (removed again at the end).
    std::shared_ptr<ISendEventInterface> ptrInstalledEventSink;

    // Report state.
    EJobStatusFor statusFor;
    EJobStatus completionStatus;
    bool bCompletesInScan;
    // Set once the failure-and-finish part of the report has begun (it never runs twice).
    bool bFinishing;

private:
    CFileScanPhase(const CFileScanPhase&) = delete;
    CFileScanPhase& operator=(const CFileScanPhase&) = delete;
};
