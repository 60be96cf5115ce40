/*
 * Decides whether advice may tell the user to take over a folder, and answers with the reason
 * against it or an empty string. Why looks at the folder's own status, then at its direct entries,
 * comparing their names with those of the agent home and their owners with the accounts
 * CTrustedPath accepts. Deeper levels are not examined.
 */
#include "Base/CSharedFolder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <set>

#include "Base/CAgentHome.h"
#include "Base/CTrustedPath.h"

namespace
{
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What the agent keeps right in its home, by name.
const std::set<std::string>& HomeNames()
{
    // Built once, on the first call. The folder of all jobs is found by cutting the last component
    // from the path of job 1.
    static const std::set<std::string> names = [] {
        const std::string jobs = CAgentHome::JobDirectory(1);
        return std::set<std::string>{NameOf(CAgentHome::SettingsFile()), NameOf(CAgentHome::SettingsFile()) + ".lock",
                                     NameOf(CAgentHome::JobResultsRoot()), NameOf(CAgentHome::TempDirectory()),
                                     NameOf(CAgentHome::LogDirectory()), NameOf(CAgentHome::ServerDirectory()),
                                     NameOf(jobs.substr(0, jobs.rfind('/')))};
    }();
    return names;
}
}  // namespace

std::string CSharedFolder::Why(const std::string& folder, bool bWhole)
{
    struct stat status;
    // lstat makes a link to a folder count as no folder, so it gets the empty answer.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::string();
    if (status.st_mode & S_ISVTX)
        return "it has the sticky bit: every account may keep files in it, as in the system's temporary folders";
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing)
        return "what it holds cannot be listed, so it may hold files of other accounts";
    bool bHoldsHome = false;
    std::string foreign;
    // The loop goes on after the first foreign item, because bHoldsHome is only known once all
    // names are seen. With bWhole, items named like those of an agent home are not held against
    // the folder, whoever owns them.
    for (const dirent* entry = ::readdir(listing.get()); entry; entry = ::readdir(listing.get()))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const bool bHomeItem = HomeNames().count(name) != 0;
        bHoldsHome = bHoldsHome || bHomeItem;
        struct stat item;
        const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        if (foreign.empty() && !(bWhole && bHomeItem) && ::lstat(path.c_str(), &item) == 0 &&
            !CTrustedPath::IsTrustedOwner(item.st_uid))
            foreign = "it holds [" + path + "], which belongs to " + CTrustedPath::Account(item.st_uid);
    }
    // The folder's own owner is reported ahead of a foreign item in it. Another account's folder
    // passes this test only when taken whole and holding an agent home.
    if (!CTrustedPath::IsTrustedOwner(status.st_uid) && !(bWhole && bHoldsHome))
        return "it belongs to " + CTrustedPath::Account(status.st_uid) + (bWhole ? " and holds no agent home" : "");
    if (!foreign.empty())
        return foreign;
    // A folder others may write in that holds no agent home may be theirs to use, now or later,
    // though it holds nothing of theirs yet.
    if (bWhole && !bHoldsHome && (status.st_mode & (S_IWGRP | S_IWOTH)))
        return std::string("it is writable by ") + (status.st_mode & S_IWOTH ? "every user" : "its group") +
               " and holds no agent home";
    return std::string();
}
