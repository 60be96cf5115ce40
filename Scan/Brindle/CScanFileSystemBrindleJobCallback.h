#pragma once
#include <list>
#include <memory>
#include <string>

#include "Base/CTimeStamp.h"
#include "Platform/ScanEngine/CItemEvaluator.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

struct statvfs;

class KJHSMLowLevelCtx;
class CTimeCounter;
class CComponentCollectMap;
class COutputHandler;

// The scan-job callback of the archiving jobs (and the base of the archive-and-delete
// callback): the Unix callback with the archiving options (ScannerOptionsBrindle_UNIX), the
// archiving work-file names (CUnixFileNameFactoryBrindle; for ad-hoc jobs
// CAdHocArchivingFileNameFactory) and the archiving post-processing of collect files. It holds
// the job's HSM context, the scan start time (the age reference of the archiving rules), the
// native-snapshot reference time, the archiving reference time and the volumes this job started
// to watch.
//
// Not built yet, each answering "CScanFileSystemBrindleJobCallback::<operation> not built yet
// (subsystem 11)": the per-volume archiving chain (GetOutputHandler), the engine list,
// compaction, the completion test, the next-phase arguments of a job with native snapshots or
// content-aware archiving (other jobs get the Unix arguments and " -hloff " without hard links),
// the mount configuration, volume watching (StartWatchingVolume, except for a job whose driver is
// not loaded), the cleanup of watched volumes (which succeeds while no volume was watched), native
// snapshots (prepared as the Unix callback does while a job uses none) and the backup-only index
// query.
//
// Threads: the job's thread makes, configures and cleans up the callback; the scan threads read
// the HSM context and the time stamps, which do not change during the scan.
class CScanFileSystemBrindleJobCallback : public CUnixScanJobCallback
{
public:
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

    // Backup-only archive candidates: the index query.
    virtual CZuError ProcessStubCollectForBackupOnlyArchiveCandidate();
    virtual CZuError QueryIndex(std::list<CComponentCollectMap>& listComponents);
    virtual CZuError ProcessLineForIndexingResults(const std::string& strLine, std::shared_ptr<COutputHandler>& ptrHandler,
                                                   std::shared_ptr<CItemConsumer>& ptrConsumer);
    virtual CZuError ProcessIndexingResults();
    // Has the HSM layer watch a volume the job archives from.
    virtual CZuError StartWatchingVolume(const std::string& strVolume);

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

protected:
    // The file-system statistics of a volume (statvfs); 0 or -1 with errno. A seam for tests.
    virtual int StatVolume(const std::string& strPath, struct statvfs& status);

private:
    CZuError NotBuilt(const FXCodeLocation& location, const char* operation) const;

    std::shared_ptr<KJHSMLowLevelCtx> m_ptrLowLevelCtx;
    CTimeStamp m_tsScanStartTime;
    std::list<std::string> m_listWatchedVolumes;
    CTimeStamp m_tsNativeSnapRefTime;
    CTimeStamp m_tsArchivingRefTime;
    // Set once a volume got an archive evaluator (under the output-resources lock).
    bool m_bVolumeArchives = false;
    // Timings of the backup-only index query; a counter that could not be made stays empty.
    std::shared_ptr<CTimeCounter> m_ptrCheckIfAddedToCollectCounter;
    std::shared_ptr<CTimeCounter> m_ptrStatCounter;
    std::shared_ptr<CTimeCounter> m_ptrProcessFileCounter;
};

typedef std::shared_ptr<CScanFileSystemBrindleJobCallback> CScanFileSystemBrindleJobCallbackPtr;
