#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Scan/CPreviousStateNotUsed.h"
#include "Scan/CSubclientScanLock.h"

class CCommandLineArguments;
class CScanJobCallback;
class CFileNameFactory;
class CPostProcessingOptions;
class CScannerOptions;
class QDDebugFunction;

// Base of every scan job kind. It holds the job's identity (read from the command line), its
// two job-results folders, the outcome flags that the scan entry reads after the run, and the
// job's callback, scanner options, post-processing options and file-name factory.
//
// Process runs Configure, Prepare and Run in that order, stops at the first failure and runs
// Cleanup; job kinds plug in by overriding the steps, never Process itself.
//
// One scan at a time per subclient: Configure takes the subclient's scan lock as soon as the
// results folder is known, before anything in it is written or removed, and Process gives it
// back after Cleanup. A job that finds the lock taken (or cannot take it) fails at once with the
// cause and runs no Cleanup: it did nothing, and the folder belongs to the scan that holds it.
class CScanJob
{
public:
    CScanJob();
    virtual ~CScanJob();

    // Display name of the job kind ("ScanJob" for the base).
    virtual std::string AsString() const;
    virtual CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs);
    virtual CZuError Process();
    virtual CZuError Configure();
    virtual CZuError Prepare();
    virtual CZuError Run();
    virtual CZuError Cleanup();
    // True for a job whose Cleanup puts the job's state files in place itself, together with the
    // work files its steps finish; otherwise they go in place before Cleanup, which may decide
    // the job's outcome.
    virtual bool CommitsStateFilesInCleanup() const { return false; }

    void SetInstance(const std::string& strInstance);
    void SetScanJobCallback(std::shared_ptr<CScanJobCallback> ptrCallback);
    // Writes the client's job-results directory into the configuration bag.
    void SetJobResultsDir();

    const std::string& GetInstance() const { return m_strInstance; }
    int64_t GetJobId() const { return m_llJobId; }
    // The last successful job of the subclient the job manager named (0: none).
    int64_t GetLastJobId() const { return m_llLastJobId; }
    std::string GetJobToken() const { return m_strJobToken; }
    uint64_t GetBackupType() const { return m_ulBackupType; }
    const std::string& GetApplicationId() const { return m_strApplicationId; }
    uint32_t GetRealmsetId() const { return m_uRealmsetId; }
    uint32_t GetApplicationNumber() const { return m_uApplicationNumber; }
    const std::string& GetClientName() const { return m_strClientName; }
    const std::string& GetResultFolderForJob() const { return m_strResultFolderForJob; }
    const std::string& GetResultFolderForSubclient() const { return m_strResultFolderForSubclient; }
    // The subclient's results folder whose scan lock the job holds (also for a job that keeps its
    // work files in its own folder).
    const std::string& GetLockedSubclientFolder() const { return m_strLockedSubclientFolder; }
    // The folder the job writes its work files to, which the phase's summary names: the
    // subclient's results folder (the job's own folder when it has none).
    virtual std::string GetWorkFolder() const;
    std::shared_ptr<CScanJobCallback> GetScanJobCallback() { return m_ptrScanJobCallback; }
    std::shared_ptr<CScannerOptions> GetScannerOptions() { return m_ptrScannerOptions; }
    std::shared_ptr<CFileNameFactory> GetFileNameFactory() { return m_ptrFileNameFactory; }

    bool isFailJobSet() const { return m_bFailJob; }
    bool isFailPhaseSet() const { return m_bFailPhase; }
    bool isCompleteJobNowSet() const { return m_bCompleteJobNow; }
    void FailJob() { m_bFailJob = true; }
    void SetFailJob(bool bFail) { m_bFailJob = bFail; }
    void FailPhase() { m_bFailPhase = true; }
    // Whether this job holds its subclient's scan lock (from Configure to the end of Process).
    bool HoldsSubclientLock() const { return m_subclientLock.IsHeld(); }

    // The job goes on without the state an earlier job left it: logged, raised as the job event
    // CPreviousStateNotUsed::kEventPreviousStateNotUsed (unless bRaiseEvent is false: the job kind
    // raised its own event for it) and kept for the phase's summary.
    void NotePreviousStateNotUsed(const CPreviousStateNotUsed& notice, bool bRaiseEvent = true);
    // Every such notice of the job, in the order they were made.
    std::vector<CPreviousStateNotUsed> GetPreviousStateNotUsed() const;

protected:
    // Switches the subclient folder to its "Analytics" sub-folder (created when missing) when the
    // configuration bag marks an analytics job.
    CZuError UseAnalyticsResultFolder();

    std::string m_strInstance;
    int64_t m_llJobId;
    std::string m_strJobToken;
    uint64_t m_ulBackupType;
    std::string m_strApplicationId;
    uint32_t m_uRealmsetId;
    uint32_t m_uApplicationNumber;
    std::string m_strClientName;
    bool m_bFailJob;
    bool m_bFailPhase;
    bool m_bCompleteJobNow;
    std::shared_ptr<CScanJobCallback> m_ptrScanJobCallback;
    std::shared_ptr<CFileNameFactory> m_ptrFileNameFactory;
    std::shared_ptr<CPostProcessingOptions> m_ptrPostProcessingOptions;
    std::shared_ptr<CScannerOptions> m_ptrScannerOptions;
    std::string m_strResultFolderForJob;
    std::string m_strResultFolderForSubclient;
    std::string m_strLockedSubclientFolder;
    bool m_bIncrImageMode;
    bool m_bHadoopScan;
    int64_t m_llLastJobId;
    bool m_bSnapTape;
    bool m_bIsPrevJobValid;
    // Construction-to-destruction trace of the job; empty unless tracing is on.
    std::shared_ptr<QDDebugFunction> m_ptrTrace;
    CSubclientScanLock m_subclientLock;
    // Set by a job kind that backs nothing up (the delete job): its work files go to its own job
    // folder, which Configure makes the job's subclient folder once the subclient's scan lock is
    // held, so the work files a backup scan of the subclient left for its backup phase stay as
    // they are.
    bool m_bWorkFilesInJobFolder = false;

private:
    mutable std::mutex m_mutexNotices;
    std::vector<CPreviousStateNotUsed> m_vecPreviousStateNotUsed;

    CScanJob(const CScanJob&) = delete;
    CScanJob& operator=(const CScanJob&) = delete;
};

typedef std::shared_ptr<CScanJob> CScanJobPtr;
