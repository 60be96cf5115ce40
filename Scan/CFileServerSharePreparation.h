#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"

class CNutanixAFSManagerBase;

// Prepares the shares of a Nutanix file server for a backup: the previous job's snapshot lists
// are removed, the file-server manager is set up for the job, a snapshot of each share's mount
// point is made and mounted, and the job's content mapper is replaced by one that maps the
// content to the mounted snapshots. With auto-mounted shares (the content mapper maps each local
// mount path to its source share), the snapshots are made of the source shares, a share without
// a source or a snapshot is reported to the job and left out, and the manager gets the content
// maps.
//
// One object serves one preparation on the job's thread.
class CFileServerSharePreparation
{
public:
    // What the job tells the preparation.
    struct SJob
    {
        int64_t llJobId = 0;
        uint32_t uClientId = 0;
        uint32_t uAppId = 0;
        // The job manager's earlier jobs (all 0 for a full backup) and the job this one follows.
        int64_t llLastFullJobId = 0;
        int64_t llLastIncrJobId = 0;
        int64_t llLastSynthFullJobId = 0;
        int64_t llPreviousJobId = 0;
        std::string strResultsFolder;
        std::string strUser;
        std::string strPassword;
        std::string strUrl;
        bool bAutoMount = false;
    };

    explicit CFileServerSharePreparation(const SJob& job);

    // The whole preparation. ptrContentMapper is replaced only when it succeeds.
    CZuError Run(const std::list<std::string>& listScanPaths, const std::list<std::string>& listDiscoveredPaths,
                 ContentMapperAPIPtr& ptrContentMapper);

    // Appends the mount point of each scan path (of a wildcard path's fixed leading part) that
    // the list does not hold yet; the first that cannot be found ends the list with its error.
    static CZuError ListMountPoints(const std::list<std::string>& listScanPaths, std::list<std::string>& listMountPoints);
    // The path that names the volume of a wildcard scan path: its fixed leading part, or "/".
    static CZuError WildcardVolumePath(const std::string& strScanPath, std::string& strPath);

private:
    typedef std::vector<std::pair<std::string, std::string>> MountEntries;

    // Removes the snapshot lists of the previous job: one left in place would be read as this job's.
    CZuError RemovePreviousLists();
    CZuError SetupSnapshotJob(const ContentMapperAPIPtr& ptrContentMapper);
    // The mount points to snap: of the scan paths, or (auto-mount) of the discovered shares'
    // source shares.
    CZuError MountPointsToSnap(const std::list<std::string>& listScanPaths, const std::list<std::string>& listDiscoveredPaths,
                               const ContentMapperAPIPtr& ptrContentMapper, std::list<std::string>& listMountPoints);
    // Auto-mount: maps each discovered share (each share under a wildcard path) to its snapshot,
    // hands the maps to the manager and answers the new mapping table.
    CZuError MapSharesToSnapshots(const std::list<std::string>& listDiscoveredPaths,
                                  std::map<std::string, std::string>& mapNew);

    SJob m_job;
    std::shared_ptr<CNutanixAFSManagerBase> m_ptrManager;
    std::string m_strSnapInfoFile;
    std::string m_strSnapMapFile;
    std::string m_strRenameList;
    // Auto-mount: the content mapper's table when the preparation began, the shares without a
    // source share, and the mount-table entries under each wildcard path (read once).
    std::map<std::string, std::string> m_mapCurrent;
    std::set<std::string> m_setUnmapped;
    std::map<std::string, MountEntries> m_mapWildcardEntries;
};
