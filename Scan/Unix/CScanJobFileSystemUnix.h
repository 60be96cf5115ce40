#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Base/CBag.h"
#include "Platform/Mount/QdMntTab.h"
#include "Scan/CScanJobFileSystemPrivate.h"

class CBrindleNativeSnapManager;
class CBag;
class CUserAccessGrants;
class CScannerOptions;
class CTextFileLineWriter;

// The Unix platform half of the file-system job: mount handling, impersonation, true-up, scan
// view, distributed scans, native snapshots and auto-mounted shares, extent-level configuration
// (one file per aspect, CScanJobFileSystemUnix*.cpp).
class CScanJobFileSystemUnix : public CScanJobFileSystemPrivate
{
public:
    explicit CScanJobFileSystemUnix(CScanJobFileSystem* pScanJobFileSystem);
    ~CScanJobFileSystemUnix() override;

    std::string AsString() const override;
    CZuError FollowMountPoints(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError ImpersonateUser() override;
    CZuError ImpersonateForUserCentricClient(const std::string strUserName) override;
    CZuError RevertImpersonation() override;
    CZuError Configure_ExtentLevelBackup() override;
    CZuError Configure_MigrationAssistant() override;
    CZuError Configure_PostConfig() override;
    CZuError Configure_TrueUpJob() override;
    CZuError Prepare_CommitJobContainerItemsFromDB(const std::string strDirChangeFile, int64_t llCommitJobId,
                                                   bool& bGenerated, std::string& strCollectFile) override;
    CZuError Prepare_NativeSnap() override;
    CZuError Prepare_FileShareAutoMount() override;
    CZuError Mount_FileShareAutoMount(const std::shared_ptr<ContentMapperAPI> ptrContentMapper) override;
    CZuError Prepare_TrueUpBrowseIndex() override;
    CZuError Prepare_DistributedWEX() override;
    CZuError Run() override;
    CZuError Cleanup_SaveBackupStatusFile() override;
    CZuError Cleanup_ProcessTrueUp() override;
    CZuError Cleanup_PostProcessCollectFiles() override;
    CZuError Cleanup_RenameDCAndOtherImportantFiles() override;
    CZuError Cleanup_IncrementalAfterSynthFull() override;
    CZuError Cleanup_NativeSnap() override;
    CZuError Cleanup_FileShareAutoMount() override;
    CZuError Cleanup_PostCleanup() override;
    CZuError Cleanup_MarkTrueUpComplete() override;
    CZuError ProcessIPhoto() override;
    // The first object is the incremental image "DCInc.qdf", the second the full image "DCTot.qdf".
    CZuError GetDirChangeInfo(std::shared_ptr<FXFile::CFileData>& ptrIncremental,
                              std::shared_ptr<FXFile::CFileData>& ptrTotal) override;
    void PrintStaleMountList() override;
    CZuError ProcessScanContent_WriteInformation() override;
    virtual CZuError VerifyUserPassword(const std::string strUser, const std::string strPassword);
    virtual CZuError Configure_ACLOnlyBackup();
    virtual CZuError WritePreScanFile();
    virtual CZuError WriteScanViewFile();

    // Looks for stale mounts under a content path: appends them to the stale-mount list, sets
    // bStale when it met one and bUsable when the path may become a work unit.
    CZuError ProcessScanContentForStalePoints(const std::string strPath, bool& bStale, bool& bUsable);

    const std::list<QdMntTab::Entry>& GetStaleMounts() const { return m_staleMounts; }
    uint32_t GetImpersonateUid() const { return m_nImpersonateUid; }

    // Decides whether the scan impersonates and which user it impersonates (called by
    // ImpersonateUser; public so the decision can be checked without switching identity).
    CZuError GetImpersonationOption();
    void SetUIDForImpersonation(uint32_t uid) { m_nImpersonateUid = uid; }
    void SetMask(uint32_t mask);
    void RevertOrignalMask();
    // Access of the impersonated user to the agent's folders and files
    // (CScanJobFileSystemUnixPermissions.cpp). Access is granted to the impersonated user only,
    // through ACL entries that RevertImpersonation takes back; nothing is opened to other users.
    CZuError SetPermissionForImpersonatedUser();
    CZuError SetWritePermissionForLogs();
    // The walk record of FolderWalkerCallBack: the modes for folders and for other entries, then
    // the platform half that grants and the walked root (without them the callback does nothing).
    struct SFolderWalkerModes
    {
        uint32_t folderMode = 0111;
        uint32_t fileMode = 0444;
        CScanJobFileSystemUnix* pOwner = nullptr;
        std::string root;
    };
    // Gives the impersonated user the access that the mode's bits for others name, on one path
    // (its parent is trusted) or on a path below a trusted folder; see the permissions file.
    CZuError SetPermissionForOthers(const std::string& path, uint32_t mode);
    CZuError SetPermissionForOthers(const std::string& anchor, const std::string& relative, uint32_t mode);
    static CZuError FolderWalkerCallBack(const char* folder, const char* name, bool isFolder, void* context);
    // How many grants are held now (taken back by RevertImpersonation).
    size_t GetGrantCount() const;

    // True-up, scan view and extent configuration (CScanJobFileSystemUnixTrueUp.cpp,
    // ...ScanView.cpp, ...Extent.cpp).
    // The on-demand rule: an eligible job whose previous image of the last job's level is missing
    // is forced to true-up (in the record only; the job's own flag never changes).
    CZuError HandleOnDemandTrueUp(const std::shared_ptr<CScannerOptions>& ptrOptions, bool& bOnDemand,
                                  bool bLastJobFull);
    // Renames the scan view written by this job's passes over "ScanView.txt" when the job ends its
    // cleanup without a fail flag; otherwise drops it (the earlier view stays).
    CZuError CommitScanViewFile();

    // Distributed scans (CScanJobFileSystemUnixDistributed.cpp): clears, with `lfs`, the changelog
    // records that a promoted changelog-reader statistics file shows as consumed; an error only when
    // the file cannot be read (a refused line or a failing command is logged).
    CZuError ClearLustreChangelogs(std::string strStatisticsFile);

protected:
    // Native snapshots and auto-mounted shares (CScanJobFileSystemUnixNativeSnap.cpp): adds the
    // paths to the job's content mapper (a new one when bReplace or when the job has none).
    CZuError AddToContentMapper(const std::map<std::string, std::string>& mapPaths, bool bReplace);
    // The job will not go on to a backup phase: it fails, fails its phase or completes now.
    bool IsEndingInScanPhase() const;
    // Distributed scans: the database copies of Prepare_DistributedWEX.
    CZuError PromoteGlusterDatabases(const std::string& strFolder);
    CZuError PromoteLustreDatabases(const std::string& strFolder);

    // The job's configuration bag (empty without options).
    CBagPtr GetOptionsBag() const;

    std::shared_ptr<CBrindleNativeSnapManager> m_ptrNativeSnapManager;
    std::list<QdMntTab::Entry> m_staleMounts;
    uint32_t m_nImpersonateUid;
    uint32_t m_nImpersonateGid;
    uint32_t m_nOriginalMask;

    // The scan view of the last pass, written to a temporary file until the cleanup commits it.
    std::unique_ptr<CTextFileLineWriter> m_ptrScanViewWriter;

private:
    // Impersonation: access grants of the impersonated user (permissions file).
    CZuError GrantAccessForImpersonatedUser();
    void RevokeAccessGrants();
    std::shared_ptr<CUserAccessGrants> m_ptrGrants;

    bool ImpersonationEnforced() const;
    // Root's identity as it was before the switch, restored by RevertImpersonation.
    bool m_bSwitched = false;
    bool m_bMaskSet = false;
    std::vector<gid_t> m_rootGroups;
};

typedef std::shared_ptr<CScanJobFileSystemUnix> CScanJobFileSystemUnixPtr;
