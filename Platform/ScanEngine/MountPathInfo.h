#pragma once
#include <list>
#include <string>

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
};
