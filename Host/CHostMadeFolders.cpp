#include "Host/CHostMadeFolders.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Services/KJJob.h"

namespace
{
bool IsOrIsBelow(const std::string& path, const std::string& folder, bool bItself)
{
    if (folder.empty())
        return false;
    if (path == folder)
        return bItself;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}
}  // namespace

std::vector<std::string> CHostMadeFolders::RemoveEmpty(int64_t llJobId, const std::string& app)
{
    std::vector<std::string> removed;
    const std::string jobFolder = llJobId > 0 ? KJJob::FileSystemResultPathForJob(llJobId) : std::string();
    uint32_t realmset = 0, number = 0;
    const std::string subclientFolder =
        CArguments::ParseApplicationId(app, realmset, number) ? KJJob::FileSystemResultPathForSubclient(realmset, number) : std::string();
    const std::vector<std::string> made = CAgentHome::FoldersMade();
    for (auto it = made.rbegin(); it != made.rend(); ++it)
    {
        if (!IsOrIsBelow(*it, jobFolder, true) && !IsOrIsBelow(*it, subclientFolder, false))
            continue;
        // rmdir removes nothing but an empty folder: one that holds anything stays.
        if (::rmdir(it->c_str()) == 0)
            removed.push_back(*it);
        else if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
            LOG(-1, "The empty folder [%s] the run made stays: %s", it->c_str(), std::strerror(errno));
    }
    return removed;
}
