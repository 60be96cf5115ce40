#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Platform/Config/databrowse.h"
#include "Scan/BlockLevel/OfflineCatalog/CCarryForwardBackupIndex.h"
#include "Scan/BlockLevel/OfflineCatalog/CVolumeInfo.h"
#include "Scan/CScanJobFileSystem.h"

class CSubclientDirHandler;

// The offline catalog of a block-level backup (job type 51, "BlkOfflineCat"). An earlier
// block-level backup job ("srcJob") stored the client's volume images; this job finds each
// volume's pseudo-snapshot archive file by an index browse of the backup set, live-mounts the
// images on this client ("cn"), scans them through a content mapper so that every item keeps its
// source path, and sends the items to the search index (CScanJobBlkLvlCatalogCallback). At the
// end it stops the transmitters, has the index carry the source job's index forward
// (CCarryForwardBackupIndex), unmounts every mounted volume whatever failed, and keeps its
// dir-change image as "DirChange.qdf" for the next catalog, only when the job did not fail.
//
// Options, besides the file-system job's: "srcJob" (a job id: decimal, "0x" hexadecimal or "0"
// octal), "d" (Stowkeep name), "cn" (client name), all required. The operations live in two files:
//   CScanJobBlkLvlCatalog.cpp        command line and life cycle
//   CScanJobBlkLvlCatalogVolumes.cpp the browse for the volumes, the mounts, the carry-forward
class CScanJobBlkLvlCatalog : public CScanJobFileSystem
{
public:
    CScanJobBlkLvlCatalog();
    ~CScanJobBlkLvlCatalog() override;

    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError Run() override;
    CZuError Configure_PreConfig() override;
    CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime) override;
    CZuError Configure_PostConfig() override;
    CZuError Cleanup_RenameDCAndOtherImportantFiles() override;
    CZuError Cleanup_PostCleanup() override;
    // Each mounted volume is a volume of its own, named by its source path ("RootIsMountPoint").
    CZuError GetWorkUnitManager(std::shared_ptr<CWorkUnitManager>& ptrManager) override;

    virtual CZuError Configure_InitializeSubclientDirHandler();
    virtual CZuError Configure_InitializeContentMapper();
    virtual CZuError GetPseudoSnapArchiveFileIDInfo();
    virtual CZuError GetPseudoSnapArchiveFileIDInfo_PrepareBrowseRequest(std::shared_ptr<databrowse::BrowseRequest>& ptrRequest);
    virtual CZuError GetPseudoSnapArchiveFileIDInfo_ProcessResponse(const std::shared_ptr<databrowse::BrowseResponseList>& ptrResponses,
                                                                    std::map<std::string, int32_t>& mapArchiveFiles);
    virtual CZuError LiveMountVolumes();
    virtual CZuError LiveMountVolume(const CVolumeInfoPtr& ptrVolume);
    // Unmounts every mounted volume, also after one failed; the first failure.
    virtual CZuError UnmountVolumes();
    virtual CZuError UnmountVolume(const CVolumeInfoPtr& ptrVolume);
    virtual CZuError PrepareBrowseRequest(std::shared_ptr<databrowse::BrowseRequest>& ptrRequest);
    virtual CZuError Browse(const std::shared_ptr<databrowse::BrowseRequest>& ptrRequest, std::shared_ptr<databrowse::BrowseResponseList>& ptrResponses);
    virtual CZuError StartIndexCarryForward();
    virtual CZuError CheckAndWaitForIdxCarryFwdToComplete();

    bool CheckQuitFlag();

    const std::list<CVolumeInfoPtr>& GetVolumeList() const { return m_listVolumes; }
    uint64_t GetSourceJobId() const { return m_ullSourceJobId; }

    static constexpr const char* kDirChangeFile = "DirChange.qdf";

private:
    // True when the job failed so far (its image must not become the next catalog's reference).
    bool JobFailed() const;

    std::shared_ptr<CSubclientDirHandler> m_ptrDirHandler;
    std::string m_strBackupSetGuid;
    std::string m_strClientHostName;
    std::list<CVolumeInfoPtr> m_listVolumes;
    std::shared_ptr<CCarryForwardBackupIndex> m_ptrCarryForward;
    uint64_t m_ullClientId;
    uint64_t m_ullBackupSetId;
    uint64_t m_ullSourceJobId;
    bool m_bStepFailed;
};
