#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"

class CScannerOptions;
class CFileNameFactory;
class CUnixFileNameFactory;

// What the file-share auto-mount steps (preparation, mounting, ad-hoc mounting and cleanup) read
// from the job's settings, and the auto-mount names they build from them. All four steps read the
// subclient's deployment id through ReadDeploymentId, so the cleanup always finds the mounts that
// preparation and mounting made.
class CAutoMountSettings
{
public:
    // The start of every auto-mount step: the options and their bag (no options Win32 1627
    // "Scanner Options are NULL"; no bag the given number and text), "SC:AutoMountRequired"
    // (false: success and no settings; nothing else is read) and the Unix file-name factory
    // (else Win32 1627 "Dynamic cast failed CFileNameFactory->CUnixFileNameFactory").
    static CZuError ForStep(const std::shared_ptr<CScannerOptions>& ptrOptions,
                            const std::shared_ptr<CFileNameFactory>& ptrFactory, uint32_t uMissingBagError,
                            const char* pszMissingBag, std::unique_ptr<CAutoMountSettings>& ptrSettings);

    // The event of a share that could not be mounted (FXEventId::kShareNotMounted) with the share's
    // text (the server is not part of it); the form CShareFailureRecords::Raise takes.
    static CZuError ShareNotMountedEvent(const std::string& strServer, const std::string& strText);
    // The error line of one failed mount.
    static void LogMountFailure(const std::string& strScan, const std::string& strShare, const std::string& strFolder,
                                const std::string& strFsType, const std::string& strOptions, const CZuError& error);

    // "RealmsetId", or "realmsetId" when that key is missing; both hold the same id. When both
    // exist and differ, an error line names both values and "RealmsetId" is used.
    static uint64_t ReadDeploymentId(const CBag& bag);
    // How the names of the subclient's mount folders begin (in the auto-mount root).
    static std::string MountNamePrefix(const CBag& bag);

    CAutoMountSettings(const CBagPtr& ptrBag, const std::shared_ptr<CUnixFileNameFactory>& ptrFactory);

    // The root folder of the auto-mounts, and the share-map file.
    std::string Root() const;
    std::string MapFile() const;
    // The root followed by the subclient's name prefix: every mount folder of the subclient
    // begins with it.
    std::string PrefixPath() const;
    // The mount folder of one share (scan form) for this job, created (with its parents) when
    // missing; a share whose GUID cannot be made has none (an error, strFolder empty).
    CZuError MakeMountFolder(int64_t llJobId, const std::string& strScanForm, const std::string& strShare,
                             std::string& strFolder) const;
    // Releases the mounts earlier jobs of the subclient left, then deletes the share-map file; a
    // file that cannot be deleted is logged as an error, a missing one too unless bQuietWhenMissing.
    void ReleaseEarlierMounts(bool bQuietWhenMissing) const;
    // A share (strShare) mounted for its scan form on strFolder: the scan form maps to the folder
    // and is added to the share-map file with the path it was mounted from, strLocal (the scan
    // form itself, or its snapshot); a failure to add it is logged with its cause.
    void MapMountedShare(ContentMapperAPI::Map& mapShares, const std::string& strScan, const std::string& strShare,
                         const std::string& strFolder, const std::string& strOptions, const std::string& strLocal) const;
    // "idFileServerSnapBackupFromSnapshotOnly"; false when it cannot be read.
    bool ReadSnapshotOnly(bool& bSnapshotOnly) const;

    // "gpfs", "fuse.glusterfs" or "lustre" for distributed application types 3, 11 and 13; else "".
    const std::string& GetFsType() const { return m_strFsType; }
    const std::string& GetOptions() const { return m_strOptions; }
    // The job type number ("jobType"; 0 when missing).
    uint32_t GetJobType() const { return m_uJobType; }
    // Archiving scan (42) or archive delete (55).
    bool IsArchivingJob() const { return m_uJobType == 42 || m_uJobType == 55; }
    // Client application types 3 and 5 mount a share's snapshot.
    bool IsSnapshotMode() const { return m_nClientAppType == 3 || m_nClientAppType == 5; }
    // 2 when the job keeps access times (asked for, or an archiving job as the caller says); else 1.
    int FixMountOption(bool bArchiving) const { return bArchiving || m_bKeepAccessTime || m_bKeepAccessTimeSetting ? 2 : 1; }

private:
    CBagPtr m_ptrBag;
    std::shared_ptr<CUnixFileNameFactory> m_ptrFactory;
    uint64_t m_ullRealmsetId;
    uint64_t m_ullAppId;
    std::string m_strFsType;
    std::string m_strOptions;
    uint32_t m_uJobType;
    int32_t m_nClientAppType;
    bool m_bKeepAccessTime;
    bool m_bKeepAccessTimeSetting;
};
