#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// The storage array as SnapDiff catalogs see it, kept in the agent home as "<home>/Filer/filer.json":
// which arrays and file systems hold the protected source folders, how the snapshot metadata of
// their paths reads, their secondary copies and FlexGroup flags. The snapshots themselves are the
// read-only folder copies of the snapshot jobs (CSnapJobFixture): the snapshot of a file system
// taken by snapshot job J is named "sd_J" and lies where that job's fixture puts the copy of the
// file system's source folder.
//
//   { "fileSystems": [ { "array": "fas1", "name": "vol1", "source": "/data", "path": "/vol/vol1",
//                        "form": "pipe", "flexGroup": "false", "snapDiff": "true",
//                        "volumeFromIndex": "false",
//                        "secondary": { "array": "fas2", "name": "vol1_dr", "path": "/vol/vol1_dr",
//                                       "controlHostId": "4" } } ],
//     "snapDiffSupported": "true", "fail": { "ValidateSnapDiffSnapInfo": "5" } }
//
// "form" is "pipe" (engine 3: "array|fs|snapshot|path") or "brace" (engine 39:
// "{ArrayName:a,FileSystem:f,Snapshot:s,Path:p,SnapDiffEnabled:true}", the last from "snapDiff").
// Flags are "true" or "false"; "fail" names calls of the SnapDiff engine that fail with the
// given Win32 number. A malformed file is Win32 13 naming it, a missing one Win32 1168.
class CFilerFixture
{
public:
    struct SCopy
    {
        std::string strArray;
        std::string strName;
        std::string strPath;
    };
    struct SFileSystem
    {
        SCopy primary;
        std::string strSource;
        bool bBraceForm = false;
        bool bFlexGroup = false;
        bool bSnapDiff = true;
        bool bVolumeFromIndex = false;
        bool bHasSecondary = false;
        SCopy secondary;
        int32_t nControlHostId = 0;
    };

    std::vector<SFileSystem> fileSystems;
    bool bSnapDiffSupported = true;

    static std::string FileOf();
    static CZuError Load(CFilerFixture& filer);

    // The file system whose source folder holds the path (the deepest one); null when none does.
    const SFileSystem* FileSystemOf(const std::string& strSourcePath) const;
    // The file system of an array by name (either copy); null when none.
    const SFileSystem* FileSystemNamed(const std::string& strArray, const std::string& strName) const;
    // The Win32 number a scripted failure of the call gives; 0 when the call does not fail.
    uint32_t FailureOf(const std::string& strCall) const;

    // The snapshot name of a snapshot job and back (false when the name is not one).
    static std::string SnapshotName(int64_t llSnapJobId);
    static bool SnapJobOfSnapshot(const std::string& strSnapshot, int64_t& llSnapJobId);
    // The folder that holds the snapshot of the file system (Win32 1168 when the snapshot job
    // has no copy of its source folder).
    static CZuError SnapshotFolder(const SFileSystem& fileSystem, const std::string& strSnapshot, std::string& strFolder);
    // The metadata text of a copy of the file system for a snapshot and the path of the copy.
    static std::string MetadataText(const SFileSystem& fileSystem, const SCopy& copy, const std::string& strSnapshot,
                                    const std::string& strPath);

private:
    std::vector<std::pair<std::string, uint32_t>> m_failures;
};
