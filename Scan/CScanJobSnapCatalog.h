#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Scan/CScanJobFileSystem.h"
#include "Scan/KhSnapBackupManager.h"

class CWorkUnitManager;
class EvTask;

// The snap (catalog) phase of a snapshot job (job type 12) and the base of the other catalog
// kinds. The storage's snapshots of the protected content exist before it starts. The job loads
// the snapshot backup manager and registers the snapshot job with it; has it mount the snapshots
// and maps each source mount path to the local path of its snapshot (CContentMapper), so that the
// ordinary file-system scan reads the snapshots while every item keeps its source path; writes
// the mount-path record "?F?<source mount path>" into each volume's collect file; and, when
// nothing failed, writes the reuse file "reusecollect.qdf" and has the manager save its
// snapshot information. When something failed it unmounts the snapshots instead. Hard links and
// the following of symbolic links are off for every catalog.
//
// Cache-database backups take their paths from "CacheDBResources.qdf" of the snapshot job's
// index (CWorkUnitManagerCacheDB); with "-amsd" the content becomes the mounted shares.
//
// The operations live in several files by aspect:
//   CScanJobSnapCatalog.cpp          command line and life cycle
//   CScanJobSnapCatalogSnapInfo.cpp  mount-path records, the reuse file, the DC-freeze state
//   CScanJobSnapCatalogCacheDB.cpp   work units and the cache database's resource file
//   CScanJobSnapCatalogNAS.cpp       auto-mounted NAS shares
class CScanJobSnapCatalog : public CScanJobFileSystem
{
public:
    CScanJobSnapCatalog();
    ~CScanJobSnapCatalog() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Run() override;
    CZuError Cleanup() override;
    CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime) override;
    CZuError GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager) override;

    // Writes the mount-path record of every output group: "?F?<mount>" (and the mount path to
    // the job-wide ancestor writer), or with bRealRecords the mount path as an item line.
    virtual CZuError AddAncestorsToArchiveCollectFile();
    virtual CZuError AddAncestorsToArchiveCollectFile(bool bRealRecords);
    // Writes "reusecollect.qdf" and has the manager save its snapshot information.
    virtual CZuError SaveSnapInformation();
    // Reads "DCFreezeDoneByQDFSSnap" of the snapshot job's metadata into the DC-freezed flag.
    virtual CZuError GetDCFreezeForSnapJob();
    // Fetches "CacheDBResources.qdf" from the snapshot job's index into the job's results folder.
    virtual CZuError GetCacheDBResourceFileFromIndex();
    // With "-amsd": the content becomes the mounted shares, with their home folders filtered.
    virtual CZuError NASShareAutoMountProcessing();
    virtual CZuError AddNASShareAutoMountFilter();
    virtual CZuError ModifyNASShareAutoMountContents();

    // Win32 1168 naming the content paths (`missing`) no snapshot of job llSnapJob holds, and the
    // sources its snapshots are of.
    static CZuError ContentNotInSnapshots(int64_t llSnapJob, const std::vector<std::string>& missing,
                                          const std::vector<std::string>& sources);

    // Accessors (tests and derived kinds).
    int64_t GetSnapJobId() const { return m_llSnapJobId; }
    int64_t GetReferenceTime() const { return m_nRefTime; }
    bool IsDCFreezed() const { return m_bDCFreezed; }
    bool IsAutoMountShare() const { return m_bAutoMountShare; }
    bool IsCacheDB() const { return m_bCacheDB; }
    const std::string& GetStowkeepName() const { return m_strStowkeepName; }
    const std::string& GetLastTrueUpTime() const { return m_strLastTrueUpTime; }
    KhSnapBackupManagerPtr GetSnapBackupManager() const { return m_ptrSnapBackupManager; }
    const std::map<uint64_t, std::string>& GetArchiveFileMap() const { return m_mapArchiveFiles; }

    // The reuse file's name and the files the job fetches.
    static constexpr const char* kCacheDBResourceFile = "CacheDBResources.qdf";

protected:
    // The local path of a source path by the content mapper; the path itself when unmapped.
    std::string LocalPathOf(const std::string& strSourcePath) const;
    // The bag of the callback's scanner options: 774 without a callback, the callback's error, or
    // uNoBagError with its text when the options have no bag.
    CZuError GetCallbackOptionsBag(uint32_t uNoBagError, const char* pszNoBag, CBagPtr& ptrBag) const;
    // The command line of a job that runs after its snapshot job (deferred catalog, copies with
    // scan): the snapshot's time is optional, and the snapshot job comes from the job's arguments.
    CZuError ProcessCommandLineAfterSnapJob(const std::shared_ptr<CCommandLineArguments>& ptrArgs);
    // Prepare of such a job: the manager learns the running job before anything is mounted.
    CZuError PrepareAfterSnapJob();
    // Makes the content (Win32 14 when none was made) the job's subclient content and loads it. A
    // content that cannot be loaded fails the job: critical event 0x1100001c and Win32 774.
    CZuError LoadReplacementContent(const std::shared_ptr<CSubclientContent>& ptrContent);
    // Removes the reuse file of an earlier catalog from the results folder; one that cannot be
    // removed is logged and left to the write at the end.
    void RemoveEarlierReuseFile();
    // Win32 1168 naming every content path that no snapshot of the snapshot job holds (by the
    // content mapper, the path or a folder above it) and that is no raw device of the job (the
    // catalog takes those as raw items): such content would be read live.
    CZuError CheckContentIsInSnapshots() const;
    // Sends a job event through the process-wide sink (logged when there is none).
    void SendJobEvent(const CZuError& event) const;

    std::string m_strStowkeepName;
    int64_t m_llSnapJobId;
    bool m_bDCFreezed;
    bool m_bSnapRefTimeOptional;
    bool m_bCacheDB;
    std::string m_strLastTrueUpTime;
    KhSnapBackupManagerPtr m_ptrSnapBackupManager;
    bool m_bAutoMountShare;
    std::map<uint64_t, std::string> m_mapArchiveFiles;
};

typedef std::shared_ptr<CScanJobSnapCatalog> CScanJobSnapCatalogPtr;
