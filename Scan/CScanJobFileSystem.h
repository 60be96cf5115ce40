#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"
#include "Base/FXEvent.h"
#include "Base/QdThread.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/CScanJob.h"
#include "Platform/JobManager/Laptop2JobStatus.h"

class CCommandLineArguments;
class CScanJobFileSystemPrivate;
class CSubclientContent;
class CTrueUpJobHandle;
class ContentMapperAPI;
class CSyncContent;
class ScanCommitJobs;
class ICache;
class CWorkUnitManager;
class CItemConsumer;
class CLinkChain;

// The generic file-system scan job (job types 2, 3, 5 and 15) and the base of most other job
// kinds. Each life-cycle step runs a fixed sequence of virtual sub-steps, which the derived kinds
// override one by one; every sub-step that depends on the operating system goes to the platform
// half (CScanJobFileSystemPrivate, created by InitializePrivate).
//
// The order of the virtual operations below is fixed: the derived kinds rely on it.
//
// Threads: everything runs on the job's thread except the alive thread (StartAliveThread to
// EndAliveThread), which shares only the stop flag, the alive event and the callback's alive flag.
//
// The class is split by aspect:
//   CScanJobFileSystem.cpp               class, command line
//   CScanJobFileSystemConfigure.cpp      configuration sequence and its own sub-steps
//   CScanJobFileSystemContent.cpp        subclient content steps, the file-server true-up decision
//   CScanJobFileSystemPrepare.cpp        prepare sequence: commit jobs, previous image, job-wide index,
//                                        ad-hoc and criteria steps
//   CScanJobFileSystemPrepareDB.cpp      scan databases: the Nutanix carry-over, their safe copy
//   CScanJobFileSystemEarlierImage.cpp   the earlier dir-change image and the job id an incremental lacks
//   CScanJobFileSystemFileServer.cpp     file-server and Nutanix steps
//   CScanJobFileSystemLaptop.cpp         laptop, sync-content and migration-assistant steps
//   CScanJobFileSystemRun.cpp            the scan run: work units, scanner passes, outcome
//   CScanJobFileSystemWorkers.cpp        scan threads per pass and workers per work unit
//   CScanJobFileSystemAlive.cpp          alive reporting, job-results state file, scan-failure report
//   CScanJobFileSystemCleanup.cpp        cleanup sequence, closing and forwarding steps
//   CScanJobFileSystemCleanupSteps.cpp   re-added items, post-processing, completion in the scan phase
//   CScanJobFileSystemCleanupCopy.cpp    copy of the results folder, upload of job-metadata containers
//   CScanJobFileSystemCleanupBrowse.cpp  index browse for large files earlier jobs left incomplete
// The platform half is a class of its own: CScanJobFileSystemPrivate (Scan/) and
// CScanJobFileSystemUnix* (Scan/Unix/).
class CScanJobFileSystem : public CScanJob
{
public:
    // What a job says when none of its content could be scanned; the cause says why.
    static const char* const kNoContentScanned;

    // The refusal `error` of the earlier pszKept ("image" or "store") that job llWriter wrote, for
    // the level of the last full (bFull) or incremental job: none was named (bNoneNamed; by -lf 0
    // when bLastFullZero), or job llNamed was; the host programs name the option to give.
    static CZuError KeptOfOtherJob(CZuError error, int64_t llWriter, bool bFull, bool bNoneNamed, bool bLastFullZero,
                                   int64_t llNamed, const char* pszKept);
    // The refusal `error` of an earlier state (pszKind: "dir-change image", ...) while job llPending
    // (level nLevel) left its own pending in strWaiting: that job's backup phase did not run.
    static CZuError BackupPhaseNotRun(CZuError error, int64_t llPending, int nLevel, const char* pszKind,
                                      const std::string& strWaiting);
    // The failure of an ad-hoc job llJob none of whose paths could be scanned (the cause: why).
    static CZuError AdHocPathsNotScanned(const CZuError& cause, int64_t llJob);

    CScanJobFileSystem();
    ~CScanJobFileSystem() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Run() override;
    CZuError Cleanup() override;
    bool CommitsStateFilesInCleanup() const override { return true; }
    virtual CZuError InitializePrivate();
    virtual CZuError Configure_PreConfig();
    virtual CZuError Configure_ArchiveBit();
    virtual CZuError Configure_ExtentLevelBackup();
    virtual CZuError Configure_JobReferenceTime(CTimeStamp& tsReferenceTime);
    virtual CZuError Configure_PreformanceCouters();
    virtual CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime);
    virtual CZuError Configure_SubclientContentParameters();
    virtual CZuError Configure_Profile();
    virtual CZuError Configure_MigrationAssistant();
    virtual CZuError Configure_SubclientContent();
    virtual CZuError Configure_FileServerScan();
    virtual CZuError Configure_SyncContent();
    virtual CZuError Configure_LaptopClient();
    virtual CZuError Configure_IncrImageMode();
    virtual CZuError Configure_TrueUpJob();
    virtual CZuError Configure_PostConfig();
    virtual CZuError Configure_ImpersonateOption();
    virtual CZuError PostConfig_MaxFileCTimeOption();
    virtual CZuError Prepare_CommitJobs();
    virtual CZuError Prepare_AdHocJob();
    virtual CZuError Prepare_NutanixAFSBackup();
    virtual CZuError Prepare_TrueUpBrowseIndex();
    virtual CZuError Prepare_FileServerScan();
    // Writes the laptop's sync content configured for this job (after the checks that refuse it).
    CZuError Prepare_SyncContent();
    virtual CZuError ProcessCriteriaBasedFiles();
    virtual CZuError Cleanup_FlushDirchangeToDisk();
    virtual CZuError Cleanup_IncompleteLargeFileBrowse();
    virtual CZuError Cleanup_IncompleteLargeFileBrowseResponse();
    virtual CZuError Cleanup_ProcessFailedFiles();
    virtual CZuError Cleanup_SaveBackupStatusFile();
    virtual CZuError Cleanup_ProcessTrueUp();
    virtual CZuError Cleanup_ProcessCommitFiles();
    virtual CZuError Cleanup_ProcessGpfsFileSets();
    virtual CZuError Cleanup_ProcessFilesForMigrationAssistant();
    virtual CZuError Cleanup_ProcessEmptyScanContent();
    virtual CZuError Cleanup_PostProcessDirChange();
    virtual CZuError Cleanup_PostProcessCollectFiles();
    virtual CZuError Cleanup_PostProcessResultFolder();
    virtual CZuError Cleanup_UpdateSyncFolder();
    virtual CZuError Cleanup_ScanMarkingJob();
    virtual CZuError Cleanup_RenameDCAndOtherImportantFiles();
    virtual CZuError Cleanup_IncrementalAfterSynthFull();
    virtual CZuError Cleanup_UpdateJobStatusForLaptopClient();
    virtual CZuError Cleanup_TrueUp();
    virtual CZuError Cleanup_DistributedBackup();
    virtual CZuError Cleanup_PostCleanup();
    virtual CZuError Cleanup_MarkTrueUpComplete();
    virtual CZuError Cleanup_CloseDirchange();
    virtual CZuError Cleanup_UploadMetadata();
    virtual CZuError GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager);
    virtual CZuError ProcessScanContent_WriteInformation();
    virtual CZuError GetListOfProfilesToBackup(std::list<std::string>& listProfiles);
    virtual CZuError Run1();
    virtual void StartAliveThread();
    virtual void EndAliveThread();

    // Accessors.
    std::shared_ptr<CScanJobFileSystemPrivate> GetPrivate() const { return m_ptrPrivate; }
    std::shared_ptr<CSubclientContent> GetSubclientContent() { return m_ptrSubclientContent; }
    std::shared_ptr<ContentMapperAPI>& GetContentmapper() { return m_ptrContentMapper; }
    std::shared_ptr<CTrueUpJobHandle>& GetTrueUpJobHandle() { return m_ptrTrueUpJobHandle; }
    std::list<std::string>& GetDiscoveredPaths() { return m_discoveredPaths; }
    void SetFollowMountPoints(bool bFollow) { m_bFollowMountPoints = bFollow; }
    // The mount points inside the content the walk stopped at and left unscanned (a job that
    // does not follow mount points), each once, in the order met, without a trailing "/".
    const std::vector<std::string>& GetMountPathsNotScanned() const { return m_vecMountPathsNotScanned; }
    bool IsAfterSynthFull() const { return m_bAfterSynthFull; }
    bool WasPreceedingJobAFull() const { return m_bPreceedingJobFull; }
    bool IsLastJobFull() const { return m_bLastJobFull; }
    bool IsLaptopClient() const { return m_bLaptopClient; }
    bool OnDemandTrueUp() const { return m_bOnDemandTrueUp; }
    bool IsDistributedBackupJob() const { return m_bDistributedBackup; }
    bool IsAdHocJob() const { return m_bAdHocJob; }
    // Whether the command line gave a reference time after 0 ("-r", "-ref"); without one an
    // incremental or differential job takes every item.
    bool WasReferenceTimeGiven() const { return m_bReferenceTimeGiven; }
    // The last full job as the job read "-lf" (0: none named).
    int64_t GetLastFullJobId() const { return m_llLastFullJobId; }

    // Plans the scan threads and the per-unit workers of a pass (always succeeds).
    CZuError ConfigureWorkersCount(const std::shared_ptr<CWorkUnitManager> ptrManager, int& nThreads,
                                   bool& bFolderLevel);
    CZuError AssignWorkersCountForWorkUnit(const std::shared_ptr<CWorkUnitManager> ptrManager, int nThreads);

    // Inspects the content's load result and may replace it with success.
    void CheckScanContentError(CZuError& error);
    // The alive loop (runs on the alive thread).
    void ReportAlive();
    // Writes "SubclientdirState.qdf" for a multi-node job.
    CZuError CreateJRStateFile();
    // Whether this job's cleanup asks the index for large files that earlier jobs left incomplete.
    bool ShouldBrowseForIncompleteLargeFiles();
    // Copies the results folder after the scan when the agent setting asks for it.
    CZuError CopyJRFolderAfterScanIfRequested();
    // Records a path that could not be scanned in the scan-failures file.
    void ReportScanFailure(const std::string& strPath, const CZuError& error);
    // Whether every content path names a file (a job that backs up a list of files): a content
    // path that fails is then reported as a file.
    virtual bool ContentPathsAreFiles() const { return false; }

    // Scan databases, results-folder copy and index browse (CScanJobFileSystemPrepareDB.cpp,
    // CScanJobFileSystemCleanupCopy.cpp, CScanJobFileSystemCleanupBrowse.cpp).
    // Carries the Nutanix scan databases over after a synthetic full.
    CZuError Prepare_DB();
    // Copies the scan database ("QdScanDB.dat" and ".idx") of one folder into another; the
    // target keeps its old pair until both new files are in place.
    CZuError CopyQdScanDBDatabaseFiles(const std::string& strFrom, const std::string& strTo);
    // Copies a folder tree (never following links; links are made again as links) at most
    // kMaxCopyDepth levels deep.
    CZuError CopyFolderRecursively(const std::string strFrom, const std::string strTo, int nDepth = 0);
    static constexpr int kMaxCopyDepth = 64;
    // The body of the incomplete large-file browse task.
    CZuErrorD BrowseForIncompleteFiles();

    // Timing of the alive thread: 30000 ms waits and 1500 s between marks in production; tests
    // shorten the waits and drive the clock. The cycle hook runs at the end of every cycle.
    struct SAliveTiming
    {
        uint32_t waitMilliseconds = 30000;
        uint32_t pauseAfterFailureMilliseconds = 30000;
        int64_t markIntervalSeconds = 1500;
        std::function<int64_t()> clock;          // wall-clock seconds; time() when empty
        std::function<void()> cycleHook;         // empty in production
    };
    void SetAliveTiming(const SAliveTiming& timing) { m_aliveTiming = timing; }
    bool IsAliveThreadRunning() const { return m_ptrAliveThread && m_ptrAliveThread->isRunning(); }

    // The process-wide "no scan-failure consumer" note (tests reset it).
    static void ResetScanFailureNote();

    // Laptop and migration-assistant steps (CScanJobFileSystemLaptop.cpp).
    // Whether the cleanup backs up the migration-assistant content (full jobs, true-ups with the
    // content, or the cloud-laptop interval rule; a client cache that cannot be read, or no
    // interval, takes the content, the cause logged).
    bool ShouldProcessMigrationAssistant();
    bool CloudLaptopBackup_ShouldProcessMigrationAssistant();
    CZuError CloudLaptopBackup_GetMigrationAssistantBackupInterval(uint64_t& ullSeconds);
    void UpdateCloudLaptopMigrationAssistantTime();
    // Loads the client-cache library once per job and takes the cache of the subclient.
    CZuError InitializeClientCache();
    // The sync content a laptop job creates: a CSyncContent for the application id unless a
    // factory was set (tests put their own in).
    typedef std::function<std::shared_ptr<CSyncContent>(const std::string& strApplicationId)> SyncContentFactory;
    void SetSyncContentFactory(SyncContentFactory factory) { m_syncContentFactory = factory; }
    std::shared_ptr<CSyncContent> CreateSyncContent();

protected:
    friend class CScanJobFileSystemPrivate;
    friend class CScanJobFileSystemUnix;

    // Fails the job as one whose content could not be scanned: the no-content event and pending
    // cause go to the job manager, and no reference time is handed on.
    void FailWithNoContent();
    // Why nothing was scanned when every content path failed and is on the failure list: the
    // first path's failure in the words of the phase summary ("<path>: <cause>"), and how many
    // more paths failed ("..., and 2 more"); success when a content path has no failure line.
    CZuError ContentFailureCause() const;

    // The job's reference time in Unix seconds (signed 64-bit like every time of the system);
    // 0: none (every item is taken).
    int64_t m_nRefTime;
    // The folders the walk covers already, so that a followed link into one is not walked again.
    bool m_bReferenceTimeGiven = false;
    bool m_bUseArchiveBit;
    bool m_bFollowMountPoints;
    bool m_bUseMTime;
    bool m_bUseCTime;
    bool m_bAfterSynthFull;
    bool m_bPreceedingJobFull;
    bool m_bCommitJob;
    bool m_bSkipEmptyIncremental;
    bool m_bLastJobFull;
    std::atomic<bool> m_bStopAliveThread;
    bool m_bDistributedBackup;
    bool m_bLaptopClient;
    bool m_bOnDemandTrueUp;
    std::shared_ptr<CSubclientContent> m_ptrSubclientContent;
    std::shared_ptr<CTrueUpJobHandle> m_ptrTrueUpJobHandle;
    std::shared_ptr<ContentMapperAPI> m_ptrContentMapper;
    Laptop2JobStatus m_laptopJobStatus;
    std::shared_ptr<CSyncContent> m_ptrSyncContent;
    std::shared_ptr<QdThread> m_ptrAliveThread;
    int64_t m_llCommitJobId;
    std::shared_ptr<ScanCommitJobs> m_ptrCommitJobs;
    int64_t m_llCommitJobBackupLevel;
    std::list<std::string> m_discoveredPaths;
    std::vector<std::string> m_vecMountPathsNotScanned;
    // The mount points, link targets and long paths the passes after the first took as roots.
    std::vector<std::string> m_vecPassRoots;
    int64_t m_llPhaseElapsedTime;
    // The last full and last incremental job ids the job manager named ("-lf", "-li"; 0: none).
    int64_t m_llLastFullJobId = 0;
    // "-lf 0" was given: the job manager's word for no last full job, which the job's words quote.
    bool m_bLastFullGivenAsZero = false;
    // The job whose scan left the pending image or store in the results folder when this job
    // started to prepare (0: none), before this job's own takes its place.
    int64_t m_llPendingWriter = 0;
    int64_t m_llLastIncrJobId = 0;
    std::map<std::string, std::string> m_metadataContainers;
    std::shared_ptr<ICache> m_ptrClientCache;
    bool m_bAdHocJob;
    bool m_bCriteriaBasedAdHoc;
    FXEvent m_aliveEvent;
    std::future<CZuErrorD> m_incompleteFileBrowse;
    std::shared_ptr<CScanJobFileSystemPrivate> m_ptrPrivate;

    // The configuration bag of the scanner options (empty before the options are known).
    CBagPtr GetOptionsBag() const;
    // Whether the step may use the platform half (a job without one must not run its steps).
    CZuError RequirePrivate(const FXCodeLocation& location) const;
    // Answers IsNASSnapScanSupported: never on this platform.
    CZuError IsNASSnapScanSupported(std::shared_ptr<CCommandLineArguments> ptrArgs, uint32_t uJobType,
                                    bool& bSupported);
    // The reference time of "-r" (or "-ref"): bGiven false when neither is on the command line.
    // A value that is not a whole number from 0 to 2^63 - 1 is refused (Win32 87 naming the
    // option), and so is, when bUsed, one later than the scan's start time (the bag's
    // "ScanStartTime" when the entry set it, otherwise now).
    CZuError ReadReferenceTime(const std::shared_ptr<CCommandLineArguments>& ptrArgs, const CBagPtr& ptrBag, bool bUsed,
                               bool& bGiven, int64_t& llRefTime);
    // Job type number from the bag key "jobType" (0 when missing).
    uint32_t ReadJobType() const;
    // Drains the first non-empty path queue into a new manager (replacing ptrCurrent) for the
    // next pass; bScanNeeded is set when a path not scanned yet was found.
    CZuError DrainQueuedPaths(std::shared_ptr<CWorkUnitManager>& ptrCurrent, const CBagPtr& ptrContext,
                              const std::shared_ptr<CItemConsumer>& ptrFailureConsumer, bool bPreScan,
                              bool& bScanNeeded);
    // The pass DrainQueuedPaths makes up: its manager (made with the first path), what its units
    // share, and the chain (CLinkChain, as the unit's bag holds it; empty: none) each unit holds.
    struct SDrainedPass
    {
        std::shared_ptr<CWorkUnitManager> ptrManager;
        CBagPtr ptrContext;
        std::shared_ptr<CItemConsumer> ptrFailureConsumer;
        bool bPreScan = false;
        bool bMountPaths = false;
        bool bLongPaths = false;
        std::map<std::string, std::string, __lesscasecmp> chains;
    };
    // Makes the queued path (a long path with its volume) a unit of the pass, held as its chain
    // holds it; a path that cannot be assigned is a scan failure. bHeldOtherwise: the pass has a
    // unit of that name already that another chain holds; nothing was assigned.
    CZuError Drain_Assign(SDrainedPass& pass, const std::string& strPath, const std::string& strVolume,
                          const CLinkChain& chain, bool& bHeldOtherwise);
    // Run1's steps, in this order: the work-unit manager and the scan-failure consumer, the
    // default context of every work unit, the content assigned to units (bHasContent when any
    // path could be used), the scanner passes (the content's, then one for each queue of paths
    // a pass left: new mount points, symbolic links, long paths; each pass through Run_OnePass,
    // bRan when a scanner ran; Run_AnotherPassQueued sets up the next pass or answers false; the
    // retries running out fail the job, unless only link targets are left: each is then a
    // failure), and for a scan that did not succeed its failure reported and returned with its
    // cause.
    struct SScanRun;
    CZuError Run_PrepareManager(SScanRun& run);
    CZuError Run_DefaultContext(SScanRun& run);
    std::list<std::string> Run_ContentPaths(const SScanRun& run) const;
    void Run_AssignContent(SScanRun& run);
    CZuError Run_ScannerPasses(SScanRun& run);
    CZuError Run_OnePass(SScanRun& run, int nThreads, bool& bRan);
    void Run_RetriesExhausted(SScanRun& run);
    // The passes ran out: each mount point, link target and long path still queued is reported
    // as a failure (bLeftUnwalked); false when one names no path, or none is queued (the job then
    // fails).
    bool Run_PathsLeftAreFailures(const SScanRun& run, uint32_t uPasses, bool& bLeftUnwalked);
    // The passes ended: when a path was left unwalked (bLeftAtPassLimit, or a failed item that may
    // hide what lies behind it) in a job that follows links, the comparison keeps the earlier
    // records outside the roots the scan walked (IncrementalDirChange::KeepRecordsOutside).
    void Run_KeepWhatLiesBehindUnwalked(const SScanRun& run, bool bLeftAtPassLimit);
    bool Run_AnotherPassQueued(const SScanRun& run, bool bSavedFolderLevel);
    CZuError Run_FailedScan(const SScanRun& run);
    // Empties the new-mount-path queue without scanning its paths (the job does not follow mount
    // points); each path is logged and kept for the phase summary (GetMountPathsNotScanned).
    void DropQueuedMountPaths();
    // Prepare's steps on the results folder: the distributed preparation (distributed jobs), the
    // removal of the last job's work files, the true-up browse and the subclient status file.
    CZuError PrepareResultsFolder();
    // Prepare's steps around the results folder's, in this order: the earlier image is chosen
    // (strPrevious; an image the file-server engine would not read is deleted, the synthetic
    // full's move is made), the results folder prepared, then the job-wide dir-change index opened
    // over the pending image and the earlier image checked and set as the reference. A kind that
    // keeps its image elsewhere replaces both.
    virtual CZuError Prepare_EarlierImage(const std::string& strFull, const std::string& strIncr, std::string& strPrevious);
    virtual CZuError Prepare_DirChangeIndex(const std::string& strFull, const std::string& strIncr, std::string strPrevious);
    // Whether Prepare runs the file-server preparation and the mounting of auto-mounted shares
    // (between the auto-mount preparation and the Nutanix preparation).
    virtual bool PreparesFileServerShares() const { return true; }
    // Names the jobs whose earlier image (or change store) at each of the two paths this job may
    // take, from the job manager's last full and incremental job ids
    // (IncrementalDirChange::SetEarlierImageWriters; read back with GetEarlierImageWriters).
    static void SetEarlierImageWriters(const std::string& strFull, const std::string& strIncr, int64_t llLastFull,
                                       int64_t llLastIncr, bool bAfterSynthFull);
    // An incremental or differential job goes on without the earlier image (or change store) at
    // strPath, which the job manager's last job should have left: told as
    // NotePreviousStateNotUsed, naming that job. Nothing is said for a full job, a job whose
    // manager names no earlier job (the first job: everything is new by design), a true-up job
    // (the index gives its deletions) or a scan by the file-server engine (which keeps no image).
    // strFullImage, when given, is the last full job's image the deleted items are found against
    // after the walk all the same; with llAgainstWriter, it is instead this kind's earlier state
    // (EarlierStateKind) that job llAgainstWriter wrote. bNoStateOfWriter: the job that wrote it
    // left no state of the content there (a one-off run), so the last good state is not that job's.
    void NoteEarlierImageNotUsed(const char* pszKind, const std::string& strPath, const std::string& strWhy,
                                 const std::string& strFullImage = std::string(), bool bNoStateOfWriter = false,
                                 int64_t llAgainstWriter = 0);
    // The earlier state missing at strPath kept by the other road (the SQLite change store in
    // place of a dir-change image, or the image in place of a store), because the agent setting
    // nUseSQLiteDirchange changed since the job that left it: where it is and what to do; empty
    // when the other road keeps none either. A one-off run's image is no state of either road:
    // it never makes the setting the cause.
    std::string OtherRoadHoldsState(const std::string& strPath) const;
    // A job whose command line never names the earlier jobs (the virtual-server scan): its
    // missing earlier state is noted without a job.
    virtual bool NamesNoEarlierJob() const { return false; }
    // A job that compares with an earlier snapshot, named by its previous job (-pcj) and not by a
    // last full job: its image is not its earlier state when no last full job is given.
    virtual bool ComparesWithSnapshot() const { return false; }
    // The job whose scan left the pending image (or store) and whose backup phase has not
    // promoted it, in llWriter: the writer its closing line names; 0 when there is none or it
    // names none. What cannot be read to tell it is the read's error.
    virtual CZuError UnpromotedPendingWriter(int64_t& llWriter) const;
    // The job and subclient an earlier image (or store) at strPath names as its writer.
    virtual CZuError ReadEarlierWriter(const std::string& strPath, int64_t& llJobId, std::string& strSubclient) const;
    // What this kind keeps its earlier state in, as its messages name it ("dir-change image").
    virtual const char* EarlierStateKind() const { return "dir-change image"; }
    // Why no earlier image or store was found at strPath: "is missing", or what stands there instead
    // ("is a folder, not a file").
    static std::string WhyNotFound(const std::string& strPath);
    // The job's subclient as work files record it: "<realmset>:<application number>".
    std::string SubclientName() const;
    // Whether the earlier image at strPath is a one-off run's (its closing line carries the
    // one-off mark: an on-demand job's image the backup phase promoted as the subclient's), and
    // the job that wrote it. Such an image records the folders of the files that run was given,
    // no state of the content: an incremental or differential takes it as missing, every item
    // counted new.
    static bool IsOneOffImage(const std::string& strPath, int64_t& llWriter);
    // The earlier image a full job takes, which names no earlier job: of the full's (strFull) and
    // the incremental's (strIncr), the one whose closing line names the later job; one whose
    // closing line cannot be read only when neither can be. Sets the preceding-job-full flag.
    std::string ChooseFullJobEarlierImage(const std::string& strFull, const std::string& strIncr);
    // A full job loads the earlier image when it is whole and its subclient's; otherwise it sets
    // the image aside (logged) and compares with none. The reference image then: strImage, or
    // empty.
    std::string TakeFullJobEarlierImage(const std::string& strImage);
    // An incremental or differential job refused the earlier image at strImage (error): adds,
    // when the job ids the job manager gave do not name the job that wrote it, which option
    // names it (-lf for the full's image strFull, -li otherwise).
    CZuError WithOptionNamingWriter(CZuError error, const std::string& strImage, const std::string& strFull) const;
    // The same refusal when the image is still that of job llWriter because the scan of a later
    // job (the one named, or any when none is) left its own image pending and that job's backup
    // phase did not run: what happened, naming the job and its level (the backup phase to run).
    // The error unchanged when that is not the case.
    // An incremental or differential job whose earlier image is still that of an older job than
    // the one whose scan left its image pending (its backup phase did not run) fails before its
    // own scan replaces the pending image, so that the backup phase can still promote it
    // (WithUnpromotedScan says so). Success in every other case: the later checks decide.
    CZuError RefuseBeforeUnpromotedImage(const std::string& strFull, const std::string& strIncr,
                                         const std::string& strPrevious);
    CZuError WithUnpromotedScan(CZuError error, const std::string& strImage, const std::string& strFull,
                                int64_t llWriter, int64_t llFirst, int64_t llLast, bool& bUnpromoted) const;
    // The same for a refusal of the earlier image or store of job llWriter on the job ids alone:
    // what happened, the earlier pszKept ("image" or "store") kept being job llWriter's and not
    // that of the job given (-lf when bFull, -li otherwise); the refusal under it says who wrote
    // it. When the job manager named no job of that level (bNoneNamed): the job was given no such
    // job (or its -lf 0 names none), so it has no earlier pszKept to take. The host programs name
    // the option to give.
    CZuError WithOptionNamingWriter(CZuError error, int64_t llWriter, bool bFull, bool bNoneNamed,
                                    const char* pszKept) const;
    // Before the walk, a job checks that the job manager's job ids name the writer of an image
    // (strImage) that it reads only after the walk (a differential job's previous job's image,
    // the full's image an incremental falls back to), and that its closing line names no other
    // subclient; the image itself is checked whole when it is compared.
    CZuError CheckPreviousJobImageWriter(const std::string& strImage, const std::string& strFull) const;
    // Installs the job's event sink (CFileSystemSendEvents) as the process-wide one.
    CZuError InstallEventSink();
    // The preparation shared by ad-hoc and on-demand runs: the preceding job counts as full, the
    // earlier run's work files are removed, a fresh image records folders only, carries the
    // one-off mark and is compared with nothing (no earlier image, so nothing is named deleted),
    // symbolic links are not followed, and with bSingleThread one thread scans.
    CZuError Prepare_OneOffScan(bool bSingleThread);

private:
    SAliveTiming m_aliveTiming;
    SyncContentFactory m_syncContentFactory;
};

typedef std::shared_ptr<CScanJobFileSystem> CScanJobFileSystemPtr;
