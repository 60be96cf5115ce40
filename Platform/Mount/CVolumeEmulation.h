#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"

// Volumes and file servers that this machine does not have, declared in one fixture of the agent
// home so that the mount table (QdMntTab), the file-system type (QdStatFs), the GPFS library
// (Gpfs), the volume expansion of content paths (MountPathInfo), the snapshot-manager plug-in and
// the file-share auto-mount component (FileShareAutoMount) all agree on them:
//
//   <home>/Emulation/volumes.json
//   {
//     "volumes": [ { "mountPoint": "/abs/folder", "device": "gpfs1", "type": "gpfs",
//                    "fileSets": [ { "name": "fs1", "junction": "/abs/folder/fs1" } ],
//                    "dcFreeze": "false" } ],
//     "fileServers": [ { "name": "srv1",
//                        "exports": [ { "path": "/export1", "folder": "/abs/local/folder",
//                                       "failMount": "true", "failSnapshotMount": "true",
//                                       "failUnmount": "true" } ] } ],
//     "autoMount": { "backend": "recording" }
//   }
//
// A volume is an existing folder that acts as the mount point of a file system of the given
// device and type; its file sets (GPFS) are listed as given, in order. "dcFreeze" false: the
// snapshot manager reports the volume as not frozen for data classification. A file server
// exports local folders under export paths; its shares are reached as "/<server><export path>"
// (scan form) and "<server>:<export path>" (mount form). The "fail..." flags script failures of
// the auto-mount component for that share. The auto-mount backend is "recording" (default: mounts
// are only recorded) or "bind" (real bind mounts; needs the right to mount).
//
// A missing fixture is an empty emulation. Values are JSON texts; flags read "true"/"false".
class CVolumeEmulation
{
public:
    static constexpr uint32_t kGpfsMagic = 0x47504653;  // "GPFS" as a number

    struct SFileSet
    {
        std::string name;
        std::string junction;
    };
    struct SVolume
    {
        std::string mountPoint;  // absolute, no trailing "/" (except "/")
        std::string device;
        std::string fsType;
        std::vector<SFileSet> fileSets;
        bool bDCFreeze = true;
    };
    struct SExport
    {
        std::string path;    // the export path, beginning with "/"
        std::string folder;  // the local folder it exports
        bool bFailMount = false;
        bool bFailSnapshotMount = false;
        bool bFailUnmount = false;
    };
    struct SFileServer
    {
        std::string name;
        std::vector<SExport> exports;
    };
    enum EMountBackend
    {
        eRecordingBackend,
        eBindBackend
    };

    std::vector<SVolume> volumes;
    std::vector<SFileServer> fileServers;
    EMountBackend mountBackend = eRecordingBackend;

    // <home>/Emulation and the fixture in it.
    static std::string Folder();
    static std::string FixtureFile();

    // Reads the fixture (safe-open path). Missing: an empty emulation and success. Malformed (a
    // mount point that is not absolute, a flag that is not true/false, an unknown backend): Win32
    // 13 with the reason, the emulation left empty.
    static CZuError Load(CVolumeEmulation& emulation);
    // Writes the fixture atomically (tests and demonstrations).
    CZuError Save() const;

    // The volume whose mount point is the longest one at or above the path; null when none.
    const SVolume* FindHolder(const std::string& strPath) const;
    const SVolume* FindByDevice(const std::string& strDevice) const;
    const SVolume* FindByMountPoint(const std::string& strMountPoint) const;
    const SFileServer* FindServer(const std::string& strName) const;
    static bool IsGpfs(const SVolume& volume) { return volume.fsType == "gpfs"; }
};
