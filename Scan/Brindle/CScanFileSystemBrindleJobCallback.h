#pragma once
#include <list>
#include <memory>
#include <string>

#include "Base/CTimeStamp.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

struct statvfs;

class CArchiveStubPruningRecord;
class KJHSMLowLevelCtx;
class CTimeCounter;
class CComponentCollectMap;
class COutputHandler;
class CUnixFileNameFactoryBrindle;

// The scan-job callback of the archiving jobs (and the base of the archive-and-delete
// callback): the Unix callback with the archiving options (ScannerOptionsBrindle_UNIX), the
// archiving work-file names (CUnixFileNameFactoryBrindle; for ad-hoc jobs
// CAdHocArchivingFileNameFactory) and the archiving post-processing of collect files. It holds
// the job's HSM context, the scan start time (the age reference of the archiving rules), the
// native-snapshot reference time, the archiving reference time and the volumes this job started
// to watch.
//
// Per volume (CScanFileSystemBrindleJobCallbackChain.cpp) the scan gets one output resource
// and one chain whose head is a CArchiveItemConsumer (collect file, StubCollect file, pruner,
// ancestors, dir change); after the scan (CScanFileSystemBrindleJobCallbackCompact.cpp) the
// StubCollect files are merged into "StubCollect.qdf", the job decides whether it completes in
// the scan phase and the next phase gets the archiving switches; volumes with an archive
// evaluator are put under HSM watch (CScanFileSystemBrindleJobCallbackWatch.cpp), and
// "MountConfig.xml" names the files the next phases process.
//
// Native snapshots ("UseNativeSnap", "SC:GpfsSnap"): PrepareNativeSnap records the native-snapshot
// reference time, the time every StubCollect line then carries, before the Unix callback has the
// snapshots taken.
//
// Threads: the job's thread makes, configures and cleans up the callback; the scan threads read
// the HSM context and the time stamps, which do not change during the scan.
class CScanFileSystemBrindleJobCallback : public CUnixScanJobCallback
{
public:
    // The job's merged StubCollect file in the results folder.
    static constexpr const char* kConsolidatedStubCollect = "StubCollect.qdf";

    CScanFileSystemBrindleJobCallback();
    ~CScanFileSystemBrindleJobCallback() override;

    std::string AsString() const override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    // Makes the archiving options on first use (one level 0 line with their address); always the
    // same options afterwards; always success.
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
    using CScanJobCallback::GetFileNameFactory;
    // The stored factory while the backup type and folder are those it was made for; otherwise a
    // new one (ad-hoc or archiving) that replaces it.
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel, const std::string& strResultsPath) override;
    std::shared_ptr<IPostProcessCollectFiles> GetPostProcessCollectFilesInterface() override;
    CZuError Compact() override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    CZuError ShouldCompleteInScan(bool& bComplete) override;
    CZuError CreateMountConfigFile() override;
    CZuError PrepareNativeSnap(std::shared_ptr<CBrindleNativeSnapManager>& ptrManager, std::list<std::string>& listContent,
                               std::list<std::string>& listDiscovered) override;

    // Backup-only archive candidates: the index query (CScanFileSystemBrindleJobCallbackIndexQuery.cpp).
    // After the scan of a backup-only job that is not a full one, the volumes' StubCollect files
    // are looked up in the backup index; every candidate the index does not hold yet that the dir
    // change has but no collect file does is added to its volume's collect file. When the index
    // cannot be asked (maintenance, interrupted, nothing to ask), no candidate is left for stubbing:
    // the StubCollect files are emptied and an event says why.
    virtual CZuError ProcessStubCollectForBackupOnlyArchiveCandidate();
    virtual CZuError QueryIndex(std::list<CComponentCollectMap>& listComponents);
    virtual CZuError ProcessLineForIndexingResults(const std::string& strLine, std::shared_ptr<COutputHandler>& ptrHandler,
                                                   std::shared_ptr<CItemConsumer>& ptrConsumer);
    virtual CZuError ProcessIndexingResults();
    void LogAllStubbingQueryPerfCounters();
    // Has the HSM layer watch a volume the job archives from; a volume this job started to watch
    // goes on the watched-volume list (under the output-resources lock of the per-volume set-up).
    virtual CZuError StartWatchingVolume(const std::string& strVolume);
    // Whether job-based stub pruning waits: true while fewer days than
    // "nJobBasedStubPruningIntervalInDays" (default 30) have passed since the time recorded in
    // "StubPruningInfo.qdf". A missing or empty file holds nothing back; a time in the future
    // (elapsed days 0 or negative) holds pruning back until it has passed. An unreadable file is
    // errno 5 "Cannot open file %s for reading", disable left false.
    CZuError ShouldDisableStubPruningForJobBasedRetention(bool& bDisable);

    // Evaluator selection, per new volume (CScanFileSystemBrindleJobCallbackEvaluators.cpp).
    // The archive evaluator: ad-hoc jobs archive whatever passes the filters; other jobs archive
    // only on a volume whose free space is at or below the low watermark, as much as it takes to
    // reach the high one, and get the never-evaluator otherwise. The volume is the name the
    // scanner gave; the content mapper's path map may map it for the file-system calls.
    CZuError GetArchiveEvaluator(const std::string& strVolume, CItemEvaluatorPtr& ptrEvaluator);
    // The re-stub evaluator of a volume (its local path), or the never-evaluator when the stub
    // cache is off, the job deletes, or the job is a full one.
    CZuError GetRestubbingEvaluator(const std::string& strLocalPath, CItemEvaluatorPtr& ptrEvaluator);

    void SetLowLevelCtx(const std::shared_ptr<KJHSMLowLevelCtx>& ptrCtx) { m_ptrLowLevelCtx = ptrCtx; }
    std::shared_ptr<KJHSMLowLevelCtx> GetLowLevelCtx() const { return m_ptrLowLevelCtx; }
    const CTimeStamp& GetScanStartTime() const { return m_tsScanStartTime; }
    const CTimeStamp& GetNativeSnapRefTime() const { return m_tsNativeSnapRefTime; }
    void SetNativeSnapRefTime(const CTimeStamp& tsTime) { m_tsNativeSnapRefTime = tsTime; }
    // The archiving reference time the next phase is told: the job's reference time once a
    // volume got an archive evaluator; a volume with nothing to archive clears it only while no
    // volume has got one, so one volume never clears it for the others.
    const CTimeStamp& GetArchivingRefTime() const { return m_tsArchivingRefTime; }
    void SetArchivingRefTime(const CTimeStamp& tsTime) { m_tsArchivingRefTime = tsTime; }
    const std::list<std::string>& GetWatchedVolumes() const { return m_listWatchedVolumes; }

    // Stops watching the volumes this job started to watch (a failed job's cleanup); success.
    CZuError CleanupNewHSMMountPoints();
    // Closes the job's record of pruned stubs (CArchiveStubPruningRecord) after the scan: its
    // failure, when a pruned stub could not be recorded (the job must fail with it); success when
    // the job pruned nothing.
    CZuError FinishStubPruning();

protected:
    // The file-system statistics of a volume (statvfs); 0 or -1 with errno. A seam for tests.
    virtual int StatVolume(const std::string& strPath, struct statvfs& status);
    // The id an archiving volume's output resource is kept under: the volume's unique id, or,
    // when it cannot be found, "path:" and the local path, so that two volumes without an id
    // never share one chain (nor one evaluator and quota).
    static std::string ArchivingVolumeId(const std::string& strLocalPath);
    // The local path and id of a source volume, logged as every archiving chain logs them.
    void ResolveArchivingVolume(const std::string& strVolume, std::string& strLocalPath, std::string& strVolumeId) const;
    // The output handler over the chain of the resource kept under this id, or null when there is
    // none (the caller holds m_csOutputResources). Errno 12 when the handler cannot be made.
    CZuError FindArchivingResource(const std::string& strVolumeId, std::shared_ptr<COutputHandler>& ptrHandler, bool& bFound);
    // What every archiving volume needs first: the HSM context (else Win32 1627), and hard links
    // off for the rest of the job (logged once, naming the job kind).
    CZuError CheckArchivingVolume(const CBagPtr& ptrBag, const char* strJobKind);
    // The output resource (and chain) of a new volume with resource number nIndex; the caller
    // (GetOutputHandler) holds the lock, adds the resource and counts it only on success.
    virtual CZuError CreateArchivingResource(const std::string& strVolume, const std::string& strLocalPath,
                                             const std::string& strVolumeId, int32_t nIndex, const CBagPtr& ptrBag,
                                             COutputResources& resource);

private:
    // Empties the listed StubCollect files and raises a major event with the cause: candidates the
    // index was not asked about never go on to stubbing.
    void DropStubbingCandidates(const std::list<CComponentCollectMap>& listComponents, const CZuError& cause);
    // The volume's stub pruner by the pruning rules (each decision logged): a CStubPruningConsumer,
    // or a CNeverConsumer when stubs are not pruned in this job. The first call settles what an
    // earlier attempt of the job pruned; with pruning it makes the job's record of pruned stubs,
    // and an error there (or a record that failed since) is the volume's error.
    CZuError CreatePruner(const CBagPtr& ptrBag, const std::shared_ptr<CUnixFileNameFactoryBrindle>& ptrFactory,
                          std::shared_ptr<CItemConsumer>& ptrPruner);

    std::shared_ptr<KJHSMLowLevelCtx> m_ptrLowLevelCtx;
    // The record of the job's pruners, and whether an earlier attempt's was settled (under the
    // output-resources lock).
    std::shared_ptr<CArchiveStubPruningRecord> m_ptrPruningRecord;
    bool m_bPruningSettled = false;
    CTimeStamp m_tsScanStartTime;
    std::list<std::string> m_listWatchedVolumes;
    CTimeStamp m_tsNativeSnapRefTime;
    CTimeStamp m_tsArchivingRefTime;
    // Set once a volume got an archive evaluator (under the output-resources lock).
    bool m_bVolumeArchives = false;
    // Set once Compact merged the volumes' StubCollect files into kConsolidatedStubCollect.
    bool m_bStubCollectConsolidated = false;
    // Timings of the backup-only index query; a counter that could not be made stays empty.
    std::shared_ptr<CTimeCounter> m_ptrCheckIfAddedToCollectCounter;
    std::shared_ptr<CTimeCounter> m_ptrStatCounter;
    std::shared_ptr<CTimeCounter> m_ptrProcessFileCounter;
};

typedef std::shared_ptr<CScanFileSystemBrindleJobCallback> CScanFileSystemBrindleJobCallbackPtr;
