#pragma once
#include <atomic>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Scan/CScanJobCallback.h"

class CHadoopFS;
class CItemConsumer;
class CHardLinkInterface;
class CBrindleNativeSnapManager;
class CBackupJobTypeEvaluator;
class CFlatCollectFile;
class CAutoMountSettings;
class CShareFailureRecords;
class CLinkChain;

// The scan-job callback of the ordinary Unix file-system jobs, and the base of the callbacks of
// most other Unix job kinds. It hands the scanner one output handler per source volume with the
// chain of item consumers behind it, creates the collect files, supplies the Unix file-name
// factory, the scan engines and the post-processing steps, compacts the collect files after the
// scan, writes the mount configuration file and assembles the arguments of the next phases.
//
// Threads: the job calls it from its own thread during Configure, Prepare and Cleanup; the scan
// threads call the output-handler, output-resource and collect-file operations concurrently,
// which synchronise on the output-resource lock of the base.
//
// The operations live in several files by aspect:
//   CUnixScanJobCallback.cpp              class, status file, ancestor writer
//   CUnixScanJobCallbackOutput.cpp        per-volume output handler and the volume's output group
//   CUnixScanJobCallbackChain.cpp         the links of the per-volume chain
//   CUnixScanJobCallbackThreadOutput.cpp  per-thread output handler
//   CUnixScanJobCallbackCollect.cpp       collect files and output resources
//   CUnixScanJobCallbackEngines.cpp       engines, options, factories, post-processing steps
//   CUnixScanJobCallbackHardLinks.cpp     the hard-link link of a chain
//   CUnixScanJobCallbackCompact.cpp       compaction of the collect files
//   CUnixScanJobCallbackNextPhase.cpp     arguments of the next phases
//   CUnixScanJobCallbackMountConfig.cpp   "MountConfig.xml"
//   CUnixScanJobCallbackEmptyContent.cpp  content that produced no items
//   CUnixScanJobCallbackStats.cpp         totals and symbolic-link items
//   CUnixScanJobCallbackLinks.cpp         skip-file-system, extent and user-centric links, failure consumer
//   CUnixScanJobCallbackFailures.cpp      failures of paths that never reached the walk, photo library
//   CUnixScanJobCallbackVolumes.cpp       GPFS filesets after the scan
//   CUnixScanJobCallbackNativeSnap.cpp    native-snapshot preparation
//   CUnixScanJobCallbackAutoMount.cpp     preparation of auto-mounted shares (regular and ad hoc)
//   CUnixScanJobCallbackShareMount.cpp    mounting and unmounting of the shares
class CUnixScanJobCallback : public CScanJobCallback
{
public:
    CUnixScanJobCallback();
    ~CUnixScanJobCallback() override;

    std::string AsString() const override;

    // Per-volume output handler and collect files.
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetOutputResources(const std::string& strVolume, std::shared_ptr<CItemConsumer>& ptrDirChange,
                                std::shared_ptr<CItemConsumer>& ptrCollect, std::shared_ptr<CItemEvaluator>& ptrEvaluator,
                                std::shared_ptr<CItemConsumer>& ptrAncestors) override;
    CZuError GetFlatCollectFile(std::shared_ptr<CItemConsumer>& ptrConsumer, ECollectType eType, int nIndex,
                                const std::string& strMode) override;
    virtual CZuError GetThreadOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler);
    CZuError CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& ptrConsumer) override;
    std::shared_ptr<CFlatCollectFileWithAncestors> GetAncestorConsumer() override;

    // Engines, options, factories and post-processing steps.
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
    using CScanJobCallback::GetFileNameFactory;
    std::shared_ptr<CFileNameFactory> GetFileNameFactory(unsigned int uBackupLevel, const std::string& strResultsPath) override;
    std::shared_ptr<IPostProcessCollectFiles> GetPostProcessCollectFilesInterface() override;
    bool SupportPostProcessDirChangeInterface() const override;
    std::shared_ptr<ISplitCollectFiles> GetSplitCollectFileInterface() override;
    std::shared_ptr<IPostProcessResultFolder> GetPostProcessResultFolderInterface() override;
    std::shared_ptr<IPostProcessConsumerInterface> GetPostProcessConsumerInterface() override;
    std::shared_ptr<IProcessContentFile> GetProcessFailedFiles() override;
    std::shared_ptr<IProcessContentFile> GetProcessCommitFiles() override;
    std::shared_ptr<CProcessMigrationAssistantContent> GetProcessMigrationAssistantContent() override;
    std::shared_ptr<IDirChange> GetPreviousDirChangeInterface() override;
    std::shared_ptr<CPathEnumerator> GetPathEnumertor() override;
    std::shared_ptr<CProcessFailedFilesFromIndex> GetProcessFailedFilesFromIndex() override;
    std::shared_ptr<CStubbingFilterInterface> GetStubbingFilterInterface(std::string strName) override;
    // The Unix callback offers no Hadoop file-system access: success, the pointer left as it was.
    virtual CZuError GetHadoopFileSystemInterface(std::shared_ptr<CHadoopFS>& ptrHadoopFS);
    CZuError CreateStatusFile(const std::string& strResultsPath) override;
    // Flushes the dir-change writer of every output group, then the writers that per-thread
    // handlers made for volumes that already had their group.
    CZuError FlushBuffer() override;

    // Finishing the scan.
    CZuError Compact() override;
    CZuError GetScanStats(int& nResources, int& nCollectFiles, long long& llItems, unsigned long long& ullDataSize,
                          unsigned long long& ullFolders, long long& llDeletedItems) override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    CZuError CreateMountConfigFile() override;
    CZuError ProcessEmptyScanContent(std::list<std::string>& listContent) override;
    CZuError GetItemFromSymLink(const std::shared_ptr<CItem>& ptrLink, std::shared_ptr<CItem>& ptrTarget) override;

    // Failures, photo library, volume preparation.
    CZuError GetScanFailureConsumer(std::shared_ptr<CItemConsumer>& ptrConsumer) override;
    CZuError ReportScanFailure(const std::shared_ptr<CItem>& ptrItem, const CZuError& error) override;
    CZuError ProcessIPhoto(const bool& bEnable) override;

    // --- volumes: GPFS filesets, native snapshots, auto-mounted shares (CUnixScanJobCallbackVolumes*.cpp) ---
    // After the scan of a distributed GPFS subclient: writes the fileset list "FileSetTmp.qdf"
    // and hands the junction folders of new or renamed filesets to their volumes' handlers.
    CZuError ProcessGpfsFileSets(std::list<std::string>& listContent, const bool& bAfterSynthFull) override;
    // Hands one source path, found in this job's image but in no collect file, to its volume's
    // output handler, marked new in the image.
    CZuError ProcessGpfsFile(const std::string& strPath);
    // Loads the snapshot manager and has it snapshot the volumes (or GPFS filesets) of the
    // content; appends the paths to scan to listDiscovered.
    virtual CZuError PrepareNativeSnap(std::shared_ptr<CBrindleNativeSnapManager>& ptrManager,
                                       std::list<std::string>& listContent, std::list<std::string>& listDiscovered);
    // Releases the subclient's earlier auto-mounts and appends the shares of the content (scan
    // form, filtered shares left out) to listDiscovered.
    virtual CZuError PrepareFileShareAutoMount(std::list<std::string>& listContent, std::list<std::string>& listFilters,
                                               std::list<std::string>& listFilterExceptions,
                                               std::list<std::string>& listDiscovered);
    // Ad-hoc jobs: the same for the ad-hoc content, mounting every share at once into mapShares.
    // The job's paths (listContent) go to listDiscovered, but for those on a content entry that did
    // not expand or a share that did not mount: that one is on the scan failures already, once.
    virtual CZuError PrepareFileShareAutoMount_AdHoc(const std::list<std::string>& listContent,
                                                     const std::list<std::string>& listFilters,
                                                     const std::list<std::string>& listFilterExceptions,
                                                     const std::list<std::string>& listAdHocContent,
                                                     ContentMapperAPI::Map& mapShares, std::list<std::string>& listDiscovered);
    // Mounts every share (or its snapshot) on its own folder: mapContent gets scan form -> folder;
    // shares that cannot be mounted leave listShares and join listFailedShares (mount form).
    virtual CZuError DoMountFileShareAutoMount(std::list<std::string>& listShares, ContentMapperAPI::Map& mapContent,
                                               const ContentMapperAPIPtr& ptrSnapshotMap,
                                               std::list<std::string>& listFailedShares);
    // Unmounts every auto-mount of the subclient.
    virtual CZuError CleanupFileShareAutoMount();

private:
    // The start of every auto-mount step (CUnixScanJobCallbackShareMount.cpp): the job's settings
    // (CAutoMountSettings::ForStep, a missing bag answered with uMissingBagError and its text)
    // handed to step; a job that auto-mounts nothing runs no step and succeeds.
    CZuError WithAutoMountSettings(uint32_t uMissingBagError, const char* pszMissingBag,
                                   const std::function<CZuError(const CAutoMountSettings&)>& step);
    // One share's failure in the auto-mount steps (CUnixScanJobCallbackShareMount.cpp): the share
    // is reported as a scan failure and the content fails. A share with no scan form is logged as
    // "Share [<share>] cannot be mounted: <reason>" and reported under that name.
    void ShareNotMountable(const std::string& strShare, const CZuError& reason);
    // A share (mount form strShare, scan form strScan) that did not mount on strFolder: the
    // failed-mount line, the failure recorded against its server, reported under the scan form.
    void ShareNotMounted(const CAutoMountSettings& settings, CShareFailureRecords& records, const std::string& strScan,
                         const std::string& strShare, const std::string& strServer, const std::string& strFolder,
                         const CZuError& error);

public:
    // --- end volumes ---

    // Chain building (non-virtual).
    bool ShouldUseThreadOutputHandler();
    // Whether the volumes' collect lines are written with their sizes. Not when the split keeps
    // every collect file whole (one part: no multiple readers per mount, no extent or hard-link
    // split): the lines are then written as the split leaves them and it need not rewrite them.
    bool CollectLinesCarrySizes();
    CZuError CreateAndAddAppleDoubleConsumer(const std::string& strVolume, std::shared_ptr<CItemConsumer>& ptrChain);
    CZuError CreateAndAddSkipFSConsumer(const std::string& strLocalVolume, std::shared_ptr<CItemConsumer>& ptrChain);
    CZuError CreateAndAddUserCentricSkipConsumer(std::shared_ptr<CItemConsumer>& ptrChain);
    CZuError CreateAndAddExtentLevelBackupConsumer(std::shared_ptr<CItemConsumer>& ptrChain);
    // Wraps the chain in the hard-link link of the volume (with "HL:enable") and appends it to the
    // hard-link consumer list.
    CZuError CreateAndAddHardLinkConsumer(int nIndex, std::shared_ptr<CItemConsumer>& ptrChain);

    // The hard-link links handed out so far (the hard-link splitter receives a copy).
    std::list<std::shared_ptr<CHardLinkInterface>> GetHardLinkConsumers();

    // --- links: failures of paths that never reached the walk (CUnixScanJobCallbackFailures.cpp) ---
    // Records the path in the scan-failure list with the error's code (errno, or the Win32
    // number of any other kind); a path ending in "/" is a folder. A path that cannot be recorded
    // (no consumer, or the line cannot be written) is logged at level -1 and kept as the job's
    // unrecorded failure (NoteUnrecordedFailure): the job fails when the list is closed. The item
    // form returns that failure as well.
    void ReportScanFailure(const std::string& strPath, const CZuError& error);
    // --- end links ---
private:
    // ReportScanFailure's work: the failure of recording the path (also kept), or success.
    CZuError RecordScanFailure(const std::string& strPath, const CZuError& error);

public:
    // Hard links (CUnixScanJobCallbackHardLinks.cpp).
    // The data size of this job's hard-link parts, each file's data once (the statistics add it
    // to the byte total); 0 when no chain of this callback got a hard-link link.
    unsigned long long GetHardLinkTotalSize();

protected:
    // The local path of a source volume: the content mapper's translation, or the volume itself
    // when there is no mapper or the translation fails or answers nothing.
    std::string GetLocalVolumePath(const std::string& strVolume) const;
    // With "JO:DBCTIME": a change-time preserver for the volume, attached to the evaluator only
    // when its database opened (a preserver without one would decide nothing right); a database
    // that does not open is logged and the evaluator goes without.
    void AttachChangeTimePreserver(const std::string& strVolume, CBackupJobTypeEvaluator& evaluator);
    // The first links over a chain's end: extent level, AppleDouble ("SC:AppleDouble"; a volume
    // that cannot have it is logged), symbolic links ("SC:FollowSymLink").
    CZuError AddExtentAppleDoubleAndSymLinkLinks(const std::string& strVolume, std::shared_ptr<CItemConsumer>& ptrChain);
    // With "SC:BackupAfterDate": the back-up-after-date link ("JO:MTIME", "JO:CTIME", default true).
    void AddBackupAfterDateLink(std::shared_ptr<CItemConsumer>& ptrChain);
    // The last links of a chain: raw devices, ad hoc, skip-file-system (of the local volume).
    CZuError AddRawDeviceAdHocAndSkipFSLinks(const std::string& strLocalPath, std::shared_ptr<CItemConsumer>& ptrChain);
    // The outer links that decide which items a backup of the subclient takes at all, one
    // definition for every job that selects what the backup would: back-up-after-date, forced
    // full paths (seen first, so that a forced path counts as new), raw devices, ad hoc,
    // skip-file-system, and the user-centric skip of items the impersonated user cannot read.
    CZuError AddSelectionLinks(const std::string& strLocalPath, std::shared_ptr<CItemConsumer>& ptrChain);
    // The backup-type evaluator of one handler, initialised for this job.
    CZuError CreateBackupTypeEvaluator(const std::string& strVolumeId, std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator);

    // What "MountConfig.xml" lists for one volume (source path as the scan reported it): the
    // StubCollect files and the collect files that the next phases process, full paths in order.
    struct SMountConfigFiles
    {
        std::list<std::string> listStubCollect;
        std::list<std::string> listCollect;
    };
    // Writes "MountConfig.xml" with these volumes (ascending byte order of the path) to a
    // temporary name with this mode, and renames it over the old one.
    CZuError WriteMountConfigFile(const std::map<std::string, SMountConfigFiles>& mapVolumes, mode_t mode);

    // The dir-change writer of an output group (the job-wide dir-change index behind it). Every
    // handler's writer comes from here.
    virtual std::shared_ptr<CItemConsumer> CreateDirChangeConsumer(int32_t nIndex, bool bIncrImageMode, bool bSecondVersion);
    // Whether the job's time rule takes the change time ("JO:CTIME", default true). Without it, the
    // next incremental tells a file a rename put in place by the file's identity.
    bool SelectsByChangeTime();

    // Dir-change writers of per-thread handlers that are in no output group (the group of their
    // volume holds the first call's writer); FlushBuffer reaches them here. Guarded by
    // m_csOutputResources.
    std::list<std::shared_ptr<CItemConsumer>> m_listHandlerDirChangeWriters;
    // Hadoop file-system access; no operation of this class sets it.
    std::shared_ptr<CHadoopFS> m_ptrHadoopFS;
    // Writer of "scan_Failures.qdf", created on the first request for collect type 2.
    std::shared_ptr<CItemConsumer> m_ptrScanFailuresWriter;
    // The callback's own ancestor writer (GetAncestorConsumer).
    std::shared_ptr<CFlatCollectFileWithAncestors> m_ptrAncestorConsumer;
    // Every hard-link link a chain received (guarded by m_csOutputResources).
    std::list<std::shared_ptr<CHardLinkInterface>> m_listHardLinkConsumers;

    // --- links ---
    // Set once "Reporting scan failures is not supported" was logged; process-wide, never reset.
    static std::atomic<bool> s_bPrintOnce;
    // --- end links ---
    // --- Finishing the scan (Compact.cpp, Stats.cpp) ---
    // Adds the output resource of "/" with the next number and a new collect file, and its pair
    // to the list.
    CZuError AddRootCollectFile(std::list<std::pair<std::string, std::shared_ptr<CFlatCollectFile>>>& listCollect);
    // Items to back up that the job hands on in the deleted-items collect file (none here): the
    // compaction counts them with the groups' items, and writes their ancestors as well.
    virtual int64_t NewItemsInTheDeletedItemsGroup() const { return 0; }
    // The data size of this job's hard-link parts (GetHardLinkTotalSize); false when they hold
    // none (GetScanStats then adds nothing).
    virtual bool GetHardLinkManagerTotalSize(unsigned long long& ullSize);
    // Whether the link (status linkStatus) leads the scan to strTarget (absolute; the links on the
    // way not resolved): the target is opened as the walk of the next pass opens it, each folder on
    // the way passed as the user the walk is held to, and judged against that user (CLinkChain,
    // CLinkOwnerAccess). Success with the chain the target's walk is held to (the entry judged
    // recorded in it); else the failure of the link in the rule's words: Win32 5 (refused), Win32 3
    // (no such target) or the errno of a target that cannot be reached.
    static CZuError JudgeLinkTarget(const CItem& link, const struct stat& linkStatus, const std::string& strTarget,
                                    CLinkChain& chain);

private:
    // The output group of a volume as a handler uses it.
    struct SVolumeResources
    {
        int32_t nIndex = 0;
        std::shared_ptr<CItemConsumer> ptrDirChange;
        std::shared_ptr<CItemConsumer> ptrCollect;
        std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors;
    };

    // The id under which a volume's output group is kept.
    static std::string GetVolumeId(const std::string& strPath);
    // The first group of the list with this volume id (and a collect consumer when asked);
    // the caller holds m_csOutputResources.
    const COutputResources* FindOutputResourcesLocked(const std::string& strVolumeId, bool bNeedCollect) const;
    // Finds the volume's group or creates it (collect file, dir-change writer, ancestor writer),
    // look-up and creation under one hold of m_csOutputResources.
    CZuError FindOrCreateOutputResources(const std::string& strVolume, const std::string& strVolumeId,
                                         SVolumeResources& resources);
    // Adds the links of the per-volume chain after the end link, in their fixed order.
    CZuError AddVolumeChainLinks(const std::string& strVolume, const std::string& strLocalPath, int32_t nIndex,
                                 std::shared_ptr<CItemConsumer>& ptrChain);
    // The end link over the group's consumers and this handler's evaluator.
    static std::shared_ptr<CItemConsumer> CreateEndLink(const std::shared_ptr<CItemConsumer>& ptrDirChange,
                                                        const std::shared_ptr<CItemEvaluator>& ptrEvaluator,
                                                        const std::shared_ptr<CItemConsumer>& ptrCollect,
                                                        const std::shared_ptr<CFlatCollectFileWithAncestors>& ptrAncestors);
};

typedef std::shared_ptr<CUnixScanJobCallback> CUnixScanJobCallbackPtr;
