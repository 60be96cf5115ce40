/*
 * Keeps snapshots of agent homes in memory, by key, and writes them out again for later cases.
 * Keep walks a home into a list of entries with paths relative to it; Copy replays that list in
 * order under the new home, putting the new base folder in place of the old one in file texts and
 * printed output. One lock guards the map and is held for the whole of either call.
 */
#include "CTemplateHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "support/CTempAgentHome.h"

namespace
{
struct SEntry
{
    std::string path;  // below the home ("" the home itself)
    mode_t mode;       // the file type and the permissions
    std::string text;  // of a file
};

// The base is the folder of the case that made the home: the text Copy looks for and replaces.
struct SKept
{
    std::string base;
    std::vector<SEntry> entries;  // each folder before what it holds
    std::string out;
    std::string err;
};

std::mutex g_lock;
std::map<std::string, SKept> g_kept;

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text, which may contain `from` itself: with "/t/a"
    // replaced by "/t/a2", "/t/a/x" becomes "/t/a2/x" and the search resumes at 5, not at the same
    // match again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A new file of this text.
bool Write(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as a failure, and the file is closed either way.
    const bool bWritten = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && bWritten;
}

// The folders and regular files below `home` (relative to it); false at anything else.
bool Read(const std::string& home, const std::string& below, std::vector<SEntry>& entries)
{
    struct stat status;
    const std::string path = home + below;
    // lstat does not follow a symbolic link, so a link is refused below instead of being kept as
    // its target.
    if (::lstat(path.c_str(), &status) != 0)
        return false;
    if (S_ISREG(status.st_mode))
    {
        entries.push_back({below, status.st_mode, CTempAgentHome::ReadFile(path)});
        return true;
    }
    if (!S_ISDIR(status.st_mode))
        return false;
    // The folder goes in before the recursion, so that Copy has made it when it comes to its
    // contents.
    entries.push_back({below, status.st_mode, std::string()});
    for (const std::string& name : CTempAgentHome::ListNames(path))
        if (!Read(home, below + "/" + name, entries))
            return false;
    return true;
}
}  // namespace

void CTemplateHome::Keep(const std::string& key, const std::string& base, const std::string& home, const std::string& out,
                         const std::string& err)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_kept.count(key) != 0)
        return;
    SKept kept = {base, {}, out, err};
    // A home of anything but folders and files is not kept: later cases run the programs.
    if (Read(home, "", kept.entries))
        g_kept.emplace(key, std::move(kept));
}

bool CTemplateHome::Copy(const std::string& key, const std::string& base, const std::string& home, std::string& out,
                         std::string& err)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const auto found = g_kept.find(key);
    if (found == g_kept.end())
        return false;
    const SKept& kept = found->second;
    for (const SEntry& entry : kept.entries)
    {
        const std::string path = home + entry.path;
        const mode_t permissions = entry.mode & 07777;
        if (S_ISDIR(entry.mode) ? ::mkdir(path.c_str(), permissions) != 0 : !Write(path, Replaced(entry.text, kept.base, base)))
        {
            ADD_FAILURE() << "cannot copy the kept agent home to " << path << ": " << std::strerror(errno);
            return false;
        }
        // The umask may have narrowed the mode given to mkdir, and Write makes its files 0600, so
        // the kept permissions are set explicitly.
        if (::chmod(path.c_str(), permissions) != 0)
        {
            ADD_FAILURE() << "cannot give " << path << " the mode of the kept home: " << std::strerror(errno);
            return false;
        }
    }
    out = Replaced(kept.out, kept.base, base);
    err = Replaced(kept.err, kept.base, base);
    return true;
}
