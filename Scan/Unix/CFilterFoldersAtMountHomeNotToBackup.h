#pragma once
#include <list>
#include <set>
#include <string>

#include "Base/CZuError.h"

// Keeps the folders of the auto-mount home (FileShareAutoMount::getMountFolder) that hold no
// share of this job out of the backup: other subclients' mounts and leftovers of earlier jobs.
// ProcessOneMount records the home folder of one of this job's mount paths; AddFilters then adds
// every other folder of the home as a filter.
class CFilterFoldersAtMountHomeNotToBackup
{
public:
    CFilterFoldersAtMountHomeNotToBackup();
    // A mount path of this job: a path below the auto-mount home (Win32 87 otherwise). The flags
    // are not used.
    CZuError ProcessOneMount(const std::string& strMountPath, int nFlags);
    // Appends the folders of the home that no processed mount lies in; a home that cannot be
    // listed adds nothing (its error is returned).
    CZuError AddFilters(std::list<std::string>& listFilters) const;

private:
    std::string m_strHome;
    std::set<std::string> m_setInUse;
};
