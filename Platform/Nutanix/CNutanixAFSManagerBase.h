#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CZuError.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"

// The Nutanix file-server manager: creates and mounts snapshots of the file server's shares for
// a job. One instance serves the process.
//
// Stand-in: a snapshot is "mounted" as an empty folder
// "<agent temp>/NutanixSnapshots/<job id>/<n>" (n = 1, 2, ... in the order of the mount points;
// created 0750), which a test may fill. Every operation is journaled for the job given to
// SetupSnapshotJob (getInstance for the process's current job), and the job's script can make
// any of them fail ("NutanixGetInstance", "SetupSnapshotJob", "CreateAndMountSnapshots",
// "SetContentMaps"). The password is never journaled (only "*").
// CreateAndMountSnapshots writes the snapshot-information file (job id, then one mount point a
// line) and the snapshot-map file ("<mount point>\t<snapshot path>" lines) given to
// SetupSnapshotJob, each atomically.
class CNutanixAFSManagerBase
{
public:
    CNutanixAFSManagerBase();
    virtual ~CNutanixAFSManagerBase();

    // The process-wide manager; an error (out empty) when the job's script refuses it.
    static CZuError getInstance(std::shared_ptr<CNutanixAFSManagerBase>& ptrManager);
    // Installs another manager as the process-wide one (empty: the next getInstance makes a new one).
    static void SetInstance(std::shared_ptr<CNutanixAFSManagerBase> ptrManager);

    virtual CZuError CreateAndMountSnapshots(std::list<std::string> listMountPoints);
    virtual CZuError SetupSnapshotJob(const std::string& strResultsFolder, const std::string& strSnapInfoFile,
                                      const std::string& strSnapMapFile, const std::string& strUser,
                                      const std::string& strPassword, const std::string& strUrl, int64_t llJobId,
                                      int64_t llPreviousJobId, int64_t llLastFullJobId, int64_t llLastIncrJobId,
                                      int64_t llLastSynthFullJobId, uint32_t uClientId, uint32_t uAppId,
                                      ContentMapperAPIPtr ptrContentMapper);
    virtual std::map<std::string, std::string> GetSnapshotMountMap();
    virtual CZuError SetContentMaps(std::map<std::string, std::string> mapContent,
                                    std::map<std::string, std::string> mapSourceVolumes);

    // Observers (tests): the maps last handed to SetContentMaps.
    std::map<std::string, std::string> GetLastContentMap() const;
    std::map<std::string, std::string> GetLastSourceVolumeMap() const;
    // The folder under which this job's snapshots are mounted.
    static std::string SnapshotRoot(int64_t llJobId);

private:
    CZuError ScriptedResult(const FXCodeLocation& location, const std::string& strCall, const std::string& strFields);

    mutable std::mutex m_lock;
    int64_t m_llJobId;
    std::string m_strSnapInfoFile;
    std::string m_strSnapMapFile;
    std::map<std::string, std::string> m_mapSnapshots;
    std::map<std::string, std::string> m_mapLastContent;
    std::map<std::string, std::string> m_mapLastSourceVolumes;
};

typedef std::shared_ptr<CNutanixAFSManagerBase> CNutanixAFSManagerBasePtr;
