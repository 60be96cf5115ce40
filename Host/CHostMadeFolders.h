#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The folders a run made for its job in the job-results root: those it left empty are taken
// back, so that it leaves no empty folder behind (a run that failed or was refused none below its
// subclient's results folder either). A folder the run did not make stays, and so does one that
// holds anything (a folder is removed only while empty).
class CHostMadeFolders
{
public:
    // Removes, deepest first, the folders this process made (CAgentHome::FoldersMade) that are
    // the job's own folder, lie below it, or lie below the results folder of subclient `app`
    // ("<realmset>:<number>"; a VM's folder; empty: none), and are empty. The removed folders, as
    // made.
    static std::vector<std::string> RemoveEmpty(int64_t llJobId, const std::string& app);
};
