#pragma once
#include <sys/stat.h>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Base/FXCriticalSection.h"
#include "Base/FXMutex.h"
#include "Base/QdFIFO.h"
#include "Platform/JobManager/QDJobStrCatAction.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Scan/CFollowedLinkTargets.h"
#include "Scan/COutputResources.h"

class CTimeStamp;
class CFileNameFactory;
class CBackupStatusFile;
class QDJobCtrlClient;
class ContentMapperAPI;
class CFileSystemScanFailureConsumer;
class IDirChange;
class CLaptopSyncConsumer;
class CFilterSet;
class CStubbingFilterInterface;
class CCollectFilesInfo;
class CIncrFlatCollectFile;
class CFlatCollectFileWithAncestors;
class IPostProcessCollectFiles;
class IPostProcessDirChange;
class ISplitCollectFiles;
class IPostProcessResultFolder;
class IPostProcessConsumerInterface;
class IProcessContentFile;
class CProcessFailedFilesFromIndex;
class CProcessMigrationAssistantContent;
class CVolumeBackupStatusData;
class CBackupJobTypeEvaluator;
class CPathEnumerator;

typedef std::shared_ptr<ContentMapperAPI> ContentMapperAPIPtr;

// The per-job strategy object of every scan job. The scan machinery knows it as its scanner
// callback (abort test, output handler per source volume, scan engines); the job asks it for its
// file-name factory, post-processing steps, statistics, next-phase arguments and job-kind
// decisions. Abstract: each job kind's callback derives from it and overrides single operations.
//
// Threads: the scan threads call IsAborted, the output-resource operations and the path queues
// concurrently; the output-resource list and counter are guarded by the output-resource lock,
// each path queue by its own lock, the alive flag by the alive mutex.
class CScanJobCallback : public CScannerCallback
{
public:
    CScanJobCallback();
    virtual ~CScanJobCallback();

    // Marks the callback alive, then tells whether the job must stop.
    virtual bool IsAborted();
    virtual std::string AsString() const = 0;
    virtual CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) = 0;
    virtual CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) = 0;
    virtual CZuError GetPostProcessingOptionsInstance(std::shared_ptr<CPostProcessingOptions>& ptrOptions);
    virtual CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer);
    // The scan-failure consumer when GetScanFailureConsumer made one (none is made here: a
    // consumer opens the failure list); empty otherwise.
    virtual std::shared_ptr<CItemConsumer> PeekScanFailureConsumer();
    virtual CZuError initJobControl(const std::string& strJobToken);
    virtual bool IsFileServerClientScan(int nClientAppType);
    virtual bool ShouldLaunchDistributedPostOps();
    virtual std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel, const std::string& strResultsPath) = 0;
    virtual std::shared_ptr<CFileNameFactory> GetFileNameFactory();
    // The job's reference time, Unix seconds (all 64 bits are kept).
    virtual void SetReferenceTime(int64_t llSeconds);
    virtual std::shared_ptr<IPostProcessCollectFiles> GetPostProcessCollectFilesInterface();
    virtual std::shared_ptr<IPostProcessDirChange> GetPostProcessDirChangeInterface();
    virtual bool SupportPostProcessDirChangeInterface() const;
    virtual CZuError GetDeletedItemsCollectFile(std::shared_ptr<CIncrFlatCollectFile>& ptrCollectFile);
    virtual std::shared_ptr<ISplitCollectFiles> GetSplitCollectFileInterface();
    virtual std::shared_ptr<IPostProcessResultFolder> GetPostProcessResultFolderInterface();
    virtual std::shared_ptr<IPostProcessConsumerInterface> GetPostProcessConsumerInterface();
    virtual std::shared_ptr<IProcessContentFile> GetProcessFailedFiles();
    virtual std::shared_ptr<IProcessContentFile> GetProcessCommitFiles();
    virtual std::shared_ptr<CProcessMigrationAssistantContent> GetProcessMigrationAssistantContent();
    virtual CZuError Compact();
    // Totals over the output resources: resources in the list, collect files that received items
    // (the deleted-items file included), items and their bytes and folders in the ordinary
    // collect files, items in the deleted-items collect file.
    virtual CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                                  unsigned long long& ullFolders, long long& llDeletedItems);
    virtual CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action);
    virtual CZuError CreateStatusFile(const std::string& strResultsPath);
    virtual CZuError SaveStatus();
    virtual std::shared_ptr<IDirChange> GetPreviousDirChangeInterface();
    virtual void CleanupPreviousDirChangeInterface();
    virtual int GetNumStreams();
    virtual CZuError ShouldCompleteInScan(bool& bComplete);
    virtual CZuError CreateMountConfigFile();
    virtual CZuError CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& ptrConsumer);
    virtual std::shared_ptr<CFlatCollectFileWithAncestors> GetAncestorConsumer();
    virtual void GetChangedSyncFolders(std::vector<uint64_t>& vecIds);
    virtual CZuError ProcessEmptyScanContent(std::list<std::string>& listContent);
    virtual CZuError ProcessGpfsFileSets(std::list<std::string>& listFileSets, const bool& bUseSnapshot);
    virtual CZuError ProcessIPhoto(const bool& bEnable);
    virtual CZuError ReportScanFailure(const std::shared_ptr<CItem>& ptrItem, const CZuError& error);
    virtual void ConfigureScanFailureConsumerErrorCtrl(const std::string& strApplicationId);
    virtual CZuError FlushBuffer();
    virtual std::shared_ptr<CPathEnumerator> GetPathEnumertor();
    virtual CZuError OnNewMountPath(std::shared_ptr<CItem> ptrItem);
    virtual CZuError GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                               std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator);
    virtual CZuError CreateAndAddAdHocConsumer(std::shared_ptr<CItemConsumer>& ptrChainHead);
    virtual CZuError CreateAndAddFileCTimeConsumer(std::shared_ptr<CItemConsumer>& ptrChainHead);
    virtual bool shouldOverrideScanReftTime();
    virtual CTimeStamp getScanReftTime();
    virtual CZuError OnSymLink(std::shared_ptr<CItem> ptrItem);
    virtual CZuError OnLongPath(std::shared_ptr<CItem> ptrItem, std::string strSourceVolume);
    virtual CZuError GetItemFromSymLink(const std::shared_ptr<CItem>& ptrLink, std::shared_ptr<CItem>& ptrTarget);
    virtual std::shared_ptr<CProcessFailedFilesFromIndex> GetProcessFailedFilesFromIndex();
    virtual void SetAdHocContentAndFilter(std::shared_ptr<CFilterSet> ptrContentFilter, std::shared_ptr<CFilterSet> ptrFilter,
                                          const std::list<std::string>& listContent);
    virtual bool IsIgnoreFullOnlyItems();
    virtual void SetIgnoreFullOnlyItems(bool bIgnore);
    virtual CZuError PrepareNutanixAFSBackup(std::list<std::string>& listScanPaths, std::list<std::string>& listDiscoveredPaths,
                                             ContentMapperAPIPtr& ptrContentMapper);
    virtual CZuError GetListOfMountPoints(const std::list<std::string>& listScanPaths, std::list<std::string>& listMountPoints);
    virtual CZuError PrepareFileServerScan(std::list<std::string>& listScanPaths, std::list<std::string>& listDiscoveredPaths,
                                           ContentMapperAPIPtr& ptrContentMapper, const std::list<std::string>& listFirst,
                                           const std::list<std::string>& listSecond);
    virtual CZuError ProcessFileServerShareList(const std::list<std::string>& listScanPaths, std::set<std::string>& setShares,
                                                std::map<std::string, std::list<std::string>>& mapSharePaths);
    virtual CZuError RepopulateFileServerContentMap(ContentMapperAPIPtr& ptrContentMapper);
    virtual CZuError DeleteSnapshotsForShares(const std::list<std::string>& listShares);
    virtual std::shared_ptr<CStubbingFilterInterface> GetStubbingFilterInterface(std::string strName);
    virtual CZuError GetNextPhaseArguments_Misc(std::string& strText, QDJobStrCatAction& action);
    virtual CZuError GetNextPhaseArguments_UpdateStats(std::string& strText, QDJobStrCatAction& action);
    virtual CZuError GetNextPhaseArguments_UpdateIncImage(std::string& strText, QDJobStrCatAction& action);
    virtual CZuError GetNextPhaseArguments_AddHocBackup(std::string& strText, QDJobStrCatAction& action);
    virtual CZuError GetNextPhaseArguments_UpdateRefTime(std::string& strText, QDJobStrCatAction& action);
    virtual CZuError GetNextPhaseArguments_DistributedApps(std::string& strText, QDJobStrCatAction& action);
    virtual CZuError GetNextPhaseArguments_FileServerClient(std::string& strText, QDJobStrCatAction& action);
    virtual CZuError GetNextPhaseArguments_TrueUp(std::string& strText, QDJobStrCatAction& action);
    virtual CZuError GetNextPhaseArguments_PostOps(std::string& strText, QDJobStrCatAction& action);

    // Path queues of the next scan pass (symbolic-link targets, long paths, new mount points).
    // The symbolic-link queue exists only after EnableSymLink; concurrent calls leave one queue.
    void EnableSymLink();
    std::shared_ptr<QdFIFO<std::string>> GetSymLinkQueue();
    // What the job's walks covered: the roots they opened, and the links met as link targets.
    CFollowedLinkTargets& FollowedTargets() { return m_followedTargets; }
    void OnWalkRootOpened(int fdFolder, uid_t owner) override;
    void OnWalkRootEntry(int fdParent, const char* name, const struct stat& status, uid_t owner) override;
    std::set<std::pair<std::pair<dev_t, ino_t>, std::pair<std::pair<dev_t, ino_t>, std::string>>>
    GetWalkedEntries(uid_t owner) override;
    std::set<std::pair<std::pair<dev_t, ino_t>, uint64_t>> GetWalkedRoots(uid_t owner) override;
    std::shared_ptr<QdFIFO<std::string>> GetLongPathQueue() const { return m_ptrLongPathQueue; }
    std::shared_ptr<QdFIFO<std::string>> GetNewMountPathQueue() const { return m_ptrNewMountPathQueue; }

    // Closes the scan-failures file (cleanup, after the scan threads ended). Fails with the first
    // failed item that could not be recorded (NoteUnrecordedFailure), else with the file's open
    // error, else with its close's error (a failed write sticks to the writer and comes back
    // there): the backup phase retries only what the list names.
    CZuError FlushFailureBuffer();
    // Keeps the first failure of an item that could not be put on the scan-failures list (no list
    // to be had, or the list refused the line); FlushFailureBuffer answers it. Thread-safe.
    void NoteUnrecordedFailure(const CZuError& error);

    // Decisions read from the job's settings.
    bool IsAdHocBackupJob();
    bool IsDisableFailedFileProcessingForAdHocBackupJob();
    bool IsAutoSubclientDirCleanupEnabled();
    bool IsClusterTypeIsLustreFSOrGlusterFS();
    bool ShouldLaunchLocalPostOps();
    bool ShouldLaunchLocalAndDistributedPostOps();
    int64_t GetPreviousJobId(int64_t llLastFullJobId, int64_t llLastIncrJobId, int64_t llLastSynthFullJobId);
    void UpdateDistributedClientArguments(std::string& strText, bool bDistributed, bool bLocal);
    void UpdateDistributedFSPkgInfo(std::string& strText);

    // Alive flag: set by every IsAborted, read and cleared by the file-system job's alive thread.
    void SetIsAlive();
    bool GetIsAlive();
    void ResetIsAlive();

    bool GetTrueUpFlag() const { return m_bTrueUp; }
    void SetTrueUpFlag(bool bTrueUp) { m_bTrueUp = bTrueUp; }
    void SetSCContentFailed(bool bFailed) { m_bSCContentFailed = bFailed; }
    void SetContentMapper(ContentMapperAPIPtr ptrContentMapper) { m_ptrContentMapper = ptrContentMapper; }
    std::list<COutputResources>& GetListOutputGroupsRef() { return m_listOutputResources; }
    void ResetOutputGroupsCount();
    bool IsCriteriaBasedAdHocBackupJob() const { return m_bCriteriaBasedAdHocBackupJob; }
    void SetCriteriaBasedAdHocBackupJob(bool bValue) { m_bCriteriaBasedAdHocBackupJob = bValue; }
    bool DidQueryIndexForIncompleteFilesSucceed() const { return m_bQueryIndexForIncompleteFilesSucceeded; }
    void SetQueryIndexForIncompleteFilesStatus(bool bValue) { m_bQueryIndexForIncompleteFilesSucceeded = bValue; }
    // The running job's id, set by the job's Configure step before initJobControl.
    void SetJobId(int64_t llJobId) { m_llJobId = llJobId; }
    int64_t GetJobId() const { return m_llJobId; }

    // Fields the jobs write before the scan (configuration, preparation) and read afterwards.
    bool IsSCContentFailed() const { return m_bSCContentFailed; }
    void SetIncrImageMode(bool bValue) { m_bIncrImageMode = bValue; }
    bool IsIncrImageMode() const { return m_bIncrImageMode; }
    void SetBackupLevel(uint32_t uLevel) { m_uBackupLevel = uLevel; }
    uint32_t GetBackupLevel() const { return m_uBackupLevel; }
    void SetReferenceTime64(int64_t llSeconds) { m_llReferenceTime = llSeconds; }
    int64_t GetReferenceTime() const { return m_llReferenceTime; }
    const std::string& GetResultsPath() const { return m_strResultsPath; }
    // The image the job's dir-change comparison reads; when it is missing, the full job's image is
    // read instead, unless the job compares with no earlier image (then none is): it set its
    // earlier image aside, or it is a one-off run, whose items are a list, not the content.
    void SetReferenceDirChangePath(const std::string& strPath) { m_strReferenceDirChangePath = strPath; }
    void SetNoEarlierDirChange() { m_bNoEarlierDirChange = true; }
    const std::string& GetReferenceDirChangePath() const { return m_strReferenceDirChangePath; }
    void SetPreviousJobDirChangePath(const std::string& strPath) { m_strPreviousJobDirChangePath = strPath; }
    const std::string& GetPreviousJobDirChangePath() const { return m_strPreviousJobDirChangePath; }
    void SetCommitFileName(const std::string& strName) { m_strCommitFileName = strName; }
    const std::string& GetCommitFileName() const { return m_strCommitFileName; }
    void SetTrueUpItemCount(int64_t llCount) { m_llTrueUpItemCount = llCount; }
    int64_t GetTrueUpItemCount() const { return m_llTrueUpItemCount; }
    void SetUseLargestFileCTime(bool bValue) { m_bUseLargestFileCTime = bValue; }
    bool IsUseLargestFileCTime() const { return m_bUseLargestFileCTime; }
    // The largest file change time: set before the scan, raised by the change-time consumers
    // (RaiseLargestFileCTime, under g_FileCTimeLock), read after the scan.
    void SetLargestFileCTime(int64_t llSeconds) { m_llLargestFileCTime = llSeconds; }
    int64_t GetLargestFileCTime() const { return m_llLargestFileCTime; }
    // Stores the change time when it is larger than the stored one and smaller than the upper
    // limit; answers whether it did.
    bool RaiseLargestFileCTime(int64_t llCTime, int64_t llUpperLimit);
    void SetScanError(bool bValue) { m_bScanError = bValue; }
    bool GetScanError() const { return m_bScanError; }
    std::map<uint64_t, std::list<std::string>>& GetSyncFolderTableRef() { return m_mapSyncFolders; }
    std::shared_ptr<QDJobCtrlClient> GetJobCtrlClient() const { return m_ptrJobCtrlClient; }
    ContentMapperAPIPtr GetContentMapper() const { return m_ptrContentMapper; }

protected:
    // The totals of GetScanStats in one value.
    struct ScanStats
    {
        int nResources = 0;
        int nCollectFiles = 0;
        long long llItems = 0;
        unsigned long long ullDataSize = 0;
        unsigned long long ullFolders = 0;
        long long llDeletedItems = 0;
    };
    // Asks GetScanStats (as the job kind answers it) for the totals.
    CZuError CollectScanStats(ScanStats& stats);
    // The configuration bag of the scanner options (empty without options).
    CBagPtr GetOptionsBag() const;
    // Reads one setting from the options' bag; a missing key or another failure leaves the value.
    template <typename T>
    void ReadSetting(const char* key, T& value) const
    {
        CBagPtr ptrBag = GetOptionsBag();
        if (ptrBag)
            ptrBag->TryRead(key, value);
    }

protected:
    bool m_bCriteriaBasedAdHocBackupJob;
    std::shared_ptr<CFileNameFactory> m_ptrFileNameFactory;
    std::shared_ptr<CBackupStatusFile> m_ptrBackupStatusFile;
    std::shared_ptr<QDJobCtrlClient> m_ptrJobCtrlClient;
    ContentMapperAPIPtr m_ptrContentMapper;
    std::shared_ptr<CFileSystemScanFailureConsumer> m_ptrScanFailureConsumer;
    std::string m_strResultsPath;
    bool m_bIncrImageMode;
    FXCriticalSection m_csOutputResources;
    uint32_t m_uBackupLevel;
    int64_t m_llReferenceTime;
    int64_t m_llJobId;

public:
    // Bytes the next phase has to transfer; read by the phase report.
    uint64_t TotalSizeOfBackup;

protected:
    int32_t m_nOutputResourcesCount;
    std::list<COutputResources> m_listOutputResources;
    std::shared_ptr<IDirChange> m_ptrPreviousDirChange;
    std::string m_strReferenceDirChangePath;
    bool m_bNoEarlierDirChange = false;
    std::string m_strPreviousJobDirChangePath;
    std::shared_ptr<QdFIFO<std::string>> m_ptrSymLinkQueue;
    FXCriticalSection m_csSymLink;
    CFollowedLinkTargets m_followedTargets;
    std::shared_ptr<QdFIFO<std::string>> m_ptrLongPathQueue;
    FXCriticalSection m_csLongPath;
    std::shared_ptr<QdFIFO<std::string>> m_ptrNewMountPathQueue;
    FXCriticalSection m_csNewMountPath;
    std::map<uint64_t, std::list<std::string>> m_mapSyncFolders;
    std::string m_strCommitFileName;
    bool m_bSCContentFailed;
    bool m_bTrueUp;
    int64_t m_llTrueUpItemCount;
    bool m_bUseLargestFileCTime;
    int64_t m_llLargestFileCTime;
    bool m_bScanError;
    std::list<std::shared_ptr<CLaptopSyncConsumer>> m_listLaptopSyncConsumers;
    std::shared_ptr<CFilterSet> m_ptrAdHocContentFilter;
    std::shared_ptr<CFilterSet> m_ptrAdHocFilter;
    std::list<std::string> m_listAdHocContent;
    std::shared_ptr<CStubbingFilterInterface> m_ptrStubbingFilter;
    std::shared_ptr<CCollectFilesInfo> m_ptrCollectFilesInfo;
    std::atomic<bool> m_bIsAlive;
    bool m_bIgnoreFullOnlyItems;
    FXMutex m_mtxAlive;
    bool m_bQueryIndexForIncompleteFilesSucceeded;
    FXMutex m_mtxUnrecordedFailure;
    CZuError m_unrecordedFailure;

private:
    CScanJobCallback(const CScanJobCallback&) = delete;
    CScanJobCallback& operator=(const CScanJobCallback&) = delete;
};

typedef std::shared_ptr<CScanJobCallback> CScanJobCallbackPtr;
