#pragma once
#include <string>
#include <vector>

// What the host tells a person before a job runs otherwise than its subclient is set for, or than
// its content seems to ask, though it runs: the job goes on as asked, and the warning says what was
// not done and how to get it.
// - A content path that is a symbolic link of a subclient that does not follow links (CContentLink),
//   once for each such path: the job backs up the link, not what it points to.
// Before a snapshot catalog ("-snap"):
// - A subclient set for block level (option blockLevelBackup=1) cataloged without "-BlockLevel":
//   the catalog is file-level.
// - A subclient set for SnapDiff (option snapEngine=3 or 39) whose content no array file system
//   of "<home>/Filer/filer.json" holds: the catalog walks the snapshot whole, without SnapDiff.
// Reads the agent home's subclient definition and filer description; says nothing when either
// cannot be read (the job reports what it cannot read itself).
class CHostSubclientWarnings
{
public:
    static std::vector<std::string> BeforeTheJob(const std::vector<std::string>& jobArguments);
};
