#pragma once
#include <list>
#include <set>
#include <string>

#include "Base/CZuError.h"

// Keeps the folders of the auto-mount home (FileShareAutoMount::getMountFolder) that hold no
// share of this job out of the backup: other subclients' mounts and leftovers of earlier jobs.
// ProcessOneMount records one of this job's shares, as a mount path below the home or as the
// share's own path (whose mount folders of this subclient are named with the subclient's prefix
// and end with the share's identity); AddFilters then adds every other folder of the home as a
// filter.
class CFilterFoldersAtMountHomeNotToBackup
{
public:
    // strNamePrefix: how the names of this subclient's mount folders begin
    // (CAutoMountSettings::MountNamePrefix); a share's folder of another subclient is filtered.
    explicit CFilterFoldersAtMountHomeNotToBackup(const std::string& strNamePrefix);
    // A share of this job: a mount path below the auto-mount home, or the share's path as the
    // job discovered it (a folder of the home whose name ends with "_" and the share's identity
    // is its mount). Win32 87 for an empty path. The flags are not used.
    CZuError ProcessOneMount(const std::string& strMountPath, int nFlags);
    // Appends the folders of the home that no processed mount lies in; a home that cannot be
    // listed adds nothing (its error is returned).
    CZuError AddFilters(std::list<std::string>& listFilters) const;

private:
    // A folder of the home named after a processed share path, with this subclient's prefix.
    bool IsShareFolder(const std::string& strFolder) const;

    std::string m_strHome;
    std::string m_strNamePrefix;  // the home, "/" and the subclient's name prefix
    std::set<std::string> m_setInUse;
    std::set<std::string> m_setShareSuffixes;  // "_" + the identity of each share path
};
