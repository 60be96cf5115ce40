#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// What the storage knows of one snapshot job's snapshots, kept in the agent home: the folder
// "<home>/Snapshots/<snap job id>" holds the fixture "snapjob.json" and the snapshots themselves,
// one numbered folder each ("1", "2", ...), full copies of the live folders taken by
// TakeSnapshot (skerro-admin snapshot take).
//
//   { "volumes": [ { "source": "/data", "snapshot": "<home>/Snapshots/7/1", "archiveFileId": "4001",
//                    "mountOptions": "", "volumeFlags": "0" } ],
//     "rawDevices": [ "/dev/sdb" ] }
//
// Every value is text; numbers are decimal. A malformed fixture is Win32 13 naming the file; a
// missing one Win32 1168 ("the storage knows no snapshots of job <id>").
class CSnapJobFixture
{
public:
    struct SVolume
    {
        std::string strSource;
        std::string strSnapshot;
        uint64_t ullArchiveFileId = 0;
        std::string strMountOptions;
        uint32_t uVolumeFlags = 0;
    };

    std::vector<SVolume> volumes;
    std::vector<std::string> rawDevices;

    static std::string FolderOf(int64_t llSnapJobId);
    // Whether name (in the job's folder) is a take's copy under its temporary name: "<n>.tmp.XXXXXX".
    static bool IsUnfinishedCopyName(const std::string& name);
    static std::string FileOf(int64_t llSnapJobId);

    static CZuError Load(int64_t llSnapJobId, CSnapJobFixture& fixture);
    CZuError Save(int64_t llSnapJobId) const;

    // The earlier snapshot of a source that a new one replaced: removed, or kept because it lies
    // outside the job's folder (not the storage's copy), or why its removal failed.
    struct SReplaced
    {
        std::string strSnapshot;
        bool bRemoved = false;
        std::string strNotRemoved;
    };

    // A copy an earlier take left unfinished (interrupted, the machine stopped): removed, or why
    // its removal failed.
    struct SUnfinished
    {
        std::string strCopy;
        std::string strNotRemoved;
    };

    // Copies the live folder strSource (an absolute path of a folder, or of a block-level volume's
    // image file, copied as a file) into a new numbered folder of the job and records it as the
    // snapshot of strSource, replacing an earlier record of the same source (its copy is removed
    // when it lies in the job's folder; pReplaced says which and how). Archive-file id 0 takes the
    // next free one from 1001.
    //
    // One take of a job runs at a time (it locks the job's folder). The copy is made under a
    // temporary name ("<n>.tmp.XXXXXX") and renamed to "<n>" once whole, so a numbered copy is
    // always complete. Before copying, a take removes the copies earlier takes of the job left
    // unfinished: those under a temporary name, made by this account and recorded nowhere in the
    // fixture (pUnfinished says which and how). A failed take removes what it made: its copy,
    // and the job's folder when the take made it.
    static CZuError TakeSnapshot(int64_t llSnapJobId, const std::string& strSource, uint64_t ullArchiveFileId,
                                 const std::string& strMountOptions, uint32_t uVolumeFlags, std::string& strSnapshot,
                                 SReplaced* pReplaced = nullptr, std::vector<SUnfinished>* pUnfinished = nullptr);
};
