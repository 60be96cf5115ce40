#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Platform/ScanEngine/QdMntTab.h"
#include "Scan/CScanJobFileSystemPrivate.h"

class CBrindleNativeSnapManager;
class CBag;

// The Unix platform half of the file-system job. The steps of the features that are not built
// yet (impersonation, true-up, distributed scans, native snapshots, auto-mounted shares, scan
// view file, extent-level configuration) succeed without effect for a job that does not use the
// feature and fail with Win32 120 "CScanJobFileSystemUnix::<step> not built yet (subsystem 4)"
// for a job that does.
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
    CZuError Prepare_CommitJobContainerItemsFromDB(const std::string strFolder, int64_t llCommitJobId,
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
    CZuError GetDirChangeInfo(std::shared_ptr<FXFile::CFileData>& ptrTotal,
                              std::shared_ptr<FXFile::CFileData>& ptrIncremental) override;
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
    // Access of the impersonated user to the agent's folders and files.
    CZuError SetPermissionForImpersonatedUser();
    CZuError SetWritePermissionForLogs();

protected:
    // Native snapshots and auto-mounted shares (CScanJobFileSystemUnixNativeSnap.cpp): adds the
    // paths to the job's content mapper (a new one when bReplace or when the job has none).
    CZuError AddToContentMapper(const std::map<std::string, std::string>& mapPaths, bool bReplace);
    // The job will not go on to a backup phase: it fails, fails its phase or completes now.
    bool IsEndingInScanPhase() const;

    // A bool of the job's configuration bag (false when missing or without options).
    bool ReadBagFlag(const char* key) const;
    int32_t ReadBagInt(const char* key) const;
    static CZuError NotBuilt(const FXCodeLocation& location, const char* step);

    std::shared_ptr<CBrindleNativeSnapManager> m_ptrNativeSnapManager;
    std::list<QdMntTab::Entry> m_staleMounts;
    uint32_t m_nImpersonateUid;
    uint32_t m_nImpersonateGid;
    uint32_t m_nOriginalMask;

private:
    bool ImpersonationEnforced() const;
    // Root's identity as it was before the switch, restored by RevertImpersonation.
    bool m_bSwitched = false;
    bool m_bMaskSet = false;
    std::vector<gid_t> m_rootGroups;
};

typedef std::shared_ptr<CScanJobFileSystemUnix> CScanJobFileSystemUnixPtr;
