#include "Host/CHostFailureWords.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "Base/CAgentHome.h"

namespace
{
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool AnyHas(const std::vector<std::string>& lines, const char* part)
{
    for (const std::string& line : lines)
        if (Has(line, part))
            return true;
    return false;
}
// The item a cause line with this system answer names ("[<path>]"), the innermost such line
// first; empty when none names one.
std::string PathThatFailed(const std::vector<std::string>& lines, const char* answer)
{
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    {
        if (!Has(*it, answer))
            continue;
        const size_t open = it->find('[');
        const size_t close = open == std::string::npos ? std::string::npos : it->find(']', open);
        if (close == std::string::npos || close == open + 1 || (*it)[open + 1] != '/')
            continue;
        return it->substr(open + 1, close - open - 1);
    }
    return std::string();
}

// The folder of that item.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The folder of the item a cause line with this system answer names; empty when none names one.
std::string FolderThatFailed(const std::vector<std::string>& lines, const char* answer)
{
    return FolderOf(PathThatFailed(lines, answer));
}

// Whether `inner` is `outer` or below it.
bool IsWithin(const std::string& inner, const std::string& outer)
{
    return inner == outer || outer == "/" || inner.compare(0, outer.size() + 1, outer + "/") == 0;
}

// The user the program runs as, by name where it has one.
std::string UserName()
{
    struct passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? pw->pw_name : "uid " + std::to_string(::geteuid());
}

// What to do when the item `path` cannot be made or written: the agent home (or a folder on the
// way to it) that cannot be made calls for another home (SKERRO_HOME), one that cannot be
// written to for write permission or another home; empty for an item elsewhere.
std::string HomeAdvice(const std::string& path)
{
    const std::string root = CAgentHome::Root();
    const std::string folder = FolderOf(path);
    const char* named = ::getenv("SKERRO_HOME");
    const bool bDefault = !named || !*named;
    if (IsWithin(root, path))
        return bDefault ? "The default agent home " + root + " cannot be made in " + folder +
                              ": set SKERRO_HOME to a writable absolute folder and run the job again."
                        : "Make the folder " + folder + " writable by " + UserName() +
                              ", or set SKERRO_HOME to another writable absolute folder, and run the job again.";
    if (folder == root)
        return "Make the agent home " + root + " writable by the user running skerro (" + UserName() +
               "), or set SKERRO_HOME to a writable absolute folder, and run the job again.";
    return std::string();
}

// Whether the folder is a job-results folder of the agent home (or below one).
bool IsResults(const std::string& folder)
{
    return IsWithin(folder, CAgentHome::JobResultsRoot());
}
}  // namespace

std::vector<std::string> CHostFailureWords::WhatToDo(const std::vector<std::string>& lines, const std::string& app)
{
    const std::string subclient = app.empty() ? std::string("<realmset>:<number>") : app;
    std::vector<std::string> todo;
    static const std::regex kTaskOptions("task options of job ([0-9]+)");
    std::smatch task;
    std::string taskJob;
    for (const std::string& line : lines)
        if (taskJob.empty() && std::regex_search(line, task, kTaskOptions))
            taskJob = task[1];
    if (AnyHas(lines, "archiving scans (-stub) do not run on this platform"))
        todo.push_back("Run the scan without -stub, or delete files with the archive-and-delete job (docs/jobs.md).");
    else if (!taskJob.empty())
        todo.push_back("Name the paths of the ad-hoc job: skerro-admin task set --job " + taskJob +
                       " --path <path> (or --directive <file>), then run the job again.");
    else if (AnyHas(lines, "No subclient with application id") ||
             (AnyHas(lines, "cannot be read") && AnyHas(lines, "configuration of application")))
        todo.push_back("Define the subclient first: skerro-admin subclient add --client <client> --app " + subclient +
                       " --content <folder> (skerro-admin list shows what is defined).");
    else if (AnyHas(lines, "No space left on device"))
    {
        const std::string folder = FolderThatFailed(lines, "No space left on device");
        todo.push_back(folder.empty()    ? "Free space where the job writes its work files (the results folder) and run the job again."
                       : IsResults(folder) ? "Free space where the job writes its work files (the results folder " + folder +
                                                ") and run the job again."
                                          : "Free space on the file system of " + folder + " and run the job again.");
    }
    else if (AnyHas(lines, "Read-only file system") || AnyHas(lines, "Permission denied"))
    {
        const std::string folder =
            FolderThatFailed(lines, AnyHas(lines, "Read-only file system") ? "Read-only file system" : "Permission denied");
        const std::string path =
            PathThatFailed(lines, AnyHas(lines, "Read-only file system") ? "Read-only file system" : "Permission denied");
        const std::string home = path.empty() ? std::string() : HomeAdvice(path);
        todo.push_back(!home.empty()     ? home
                       : folder.empty()    ? "Make the results folder writable for the agent and run the job again."
                       : IsResults(folder) ? "Make the results folder writable for the agent (" + folder +
                                                ") and run the job again."
                                          : "Make the folder " + folder + " writable for the agent and run the job again.");
    }
    else if (AnyHas(lines, "No such file or directory") && AnyHas(lines, "content"))
        todo.push_back("Check the subclient's content (skerro-admin show subclient " + subclient +
                       ") and correct it with skerro-admin subclient edit.");
    return todo;
}
