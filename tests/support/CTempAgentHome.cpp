/*
 * Points the agent home variables at a fresh folder for the life of the object, then puts them
 * back and removes the folder. The constructor saves both variables before it overwrites them, and
 * the destructor relies on those saved values. The environment belongs to the whole process, so
 * nested objects must end in reverse order of their making. The static helpers use none of this
 * state; SnapshotTree reads contents through ReadLeavingAccessTime so that comparing a tree does
 * not age or refresh its files.
 */
#include "support/CTempAgentHome.h"

#include "Base/CAgentHome.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

std::string CTempAgentHome::ReadLeavingAccessTime(const std::string& path)
{
    // O_NOATIME is granted only to the file's owner or a privileged process; others get EPERM and
    // read without it. O_NONBLOCK keeps the open from hanging on a pipe without a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    std::string content;
    if (fd < 0)
        return content;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, size_t(n));
    close(fd);
    return content;
}

CTempAgentHome::CTempAgentHome(const std::string& prefix, const std::string& homeFolder) : m_hadPrevious(false)
{
    if (const char* previous = getenv("SKERRO_HOME"))
    {
        // The value is copied because the setenv below may invalidate the pointer getenv returned.
        // The flag tells a variable that was set but empty from one that was not set.
        m_hadPrevious = true;
        m_previous = previous;
    }
    // Under TMPDIR where it names a folder (so that a run can put its trees on another file
    // system than /tmp's), else under /tmp.
    const char* base = getenv("TMPDIR");
    // Only an absolute TMPDIR counts: prefix "scan" with TMPDIR "tmp" still gives
    // "/tmp/scan_XXXXXX". mkdtemp replaces the six X in place, so it needs a writable string.
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/" + prefix + "_XXXXXX";
    const char* made = mkdtemp(&pattern[0]);
    m_path = made ? made : "";
    m_home = homeFolder.empty() ? m_path : m_path + "/" + homeFolder;
    setenv("SKERRO_HOME", m_home.c_str(), 1);
    // The test's folder itself is the agent home and holds the test's trees too: it is confirmed
    // as the home (CAgentHome::kConfirmVariable). A named sub-folder is made by the programs.
    if (const char* previous = getenv(CAgentHome::kConfirmVariable))
        m_previousConfirmed = previous;
    // Must be read before the setenv below, or the test's own value would be taken for the earlier
    // one.
    m_hadPreviousConfirmed = getenv(CAgentHome::kConfirmVariable) != nullptr;
    if (homeFolder.empty())
        setenv(CAgentHome::kConfirmVariable, m_home.c_str(), 1);
}

CTempAgentHome::~CTempAgentHome()
{
    if (m_hadPrevious)
        setenv("SKERRO_HOME", m_previous.c_str(), 1);
    else
        unsetenv("SKERRO_HOME");
    if (m_hadPreviousConfirmed)
        setenv(CAgentHome::kConfirmVariable, m_previousConfirmed.c_str(), 1);
    else
        unsetenv(CAgentHome::kConfirmVariable);
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ignored);
}

void CTempAgentHome::WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string CTempAgentHome::ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void CTempAgentHome::SetModificationTime(const std::string& path, int64_t llSeconds)
{
    struct timespec times[2];
    // Both entries, access and modification time, get the same whole second, so a file made old
    // this way is old by either measure.
    times[0].tv_sec = llSeconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool CTempAgentHome::Exists(const std::string& path)
{
    // lstat looks at the link itself, so a link whose target is gone still counts as present.
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> CTempAgentHome::ListNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // readdir gives no fixed order; sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> CTempAgentHome::ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // A last line without a line feed is kept: "a\nb" and "a\nb\n" both give a and b. A carriage
    // return stays part of its line.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> CTempAgentHome::SnapshotTree(const std::string& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    {
        struct stat st = {};
        const std::string path = it->path().string();
        if (lstat(path.c_str(), &st) != 0 || it->path().filename() == ".subclient-scan.lock")
            continue;
        // The mode carries the file type as well, so a file replaced by a folder shows up, and
        // nanoseconds reveal a rewrite within the same second.
        std::string line = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        // Only regular files are read. std::hash promises equal results only within one run of a
        // program, so snapshots must be compared in the process that took them.
        if (S_ISREG(st.st_mode))
            line += " " + std::to_string(std::hash<std::string>()(ReadLeavingAccessTime(path)));
        // Cutting the root leaves the leading slash: below "/tmp/t", the entry "/tmp/t/a" gets the
        // key "/a".
        entries[path.substr(root.size())] = line;
    }
    return entries;
}
