#pragma once
#include <list>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"

// Facts about the mounts that content paths lie on.
//
// The stale file-system list: mount points whose file systems must not be touched because they
// no longer answer (a network file system whose server went away). It is process-wide and empty
// by default; whoever detects stale mounts sets it. A path is in the list when it is one of its
// mount points or lies below one (component boundary; repeated and trailing "/" ignored).
// Thread-safe.
class MountPathInfo
{
public:
    static bool CheckInStaleFSList(const std::string& strPath);
    // Replaces the list (an empty list empties it).
    static void SetStaleFSList(const std::list<std::string>& listMountPoints);

    // One volume that a content path spans: whether it was found below the path (false for the
    // volume that holds the path itself), its file-system type, and its mount point.
    struct ContentEntry
    {
        bool bDiscovered = false;
        std::string strFsType;
        std::string strVolumePath;
    };
    // The volumes a content path spans, from the mount table (QdMntTab, emulated volumes
    // included): first the volume holding the path, then, with "isFollowMountPoint", every
    // volume mounted below it in table order (a mount point once, as mounted last). Of those
    // further volumes, "isSkipFSCheck" leaves out the types the scan skips (skipFS),
    // "isClusterFSFilter" the types named in "sClusteredFSTypes" (comma-separated) and
    // "isGpfsScan" every type but "gpfs". "isClusterGroupClient" changes nothing here. The list is
    // replaced. A path that is not absolute is Win32 87; an unreadable table its error.
    static CZuError expandContentPathByVolumes(const std::string& strPath, std::list<ContentEntry>& listEntries,
                                               const CBagPtr& ptrParameters);
};
