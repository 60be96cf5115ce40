/*
 * Reads a folder tree from disk into a map from path to item, and compares, describes and prints
 * what it holds. Read empties the map and hands the root to ReadItem, which records an entry and
 * then calls itself for what a folder holds. The first failure ends the whole walk with `problem`
 * set, and the map keeps the items recorded until then. Paths are compared as plain text, so a
 * root is to be given without a trailing slash.
 */
#include "CChainTreeState.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

bool SChainItem::SameAs(const SChainItem& other) const
{
    // A file read with `bContent` false has empty data, so it differs here from the same non-empty
    // file read in full.
    return kind == other.kind && data == other.data && (kind == 'l' || mode == other.mode) && uid == other.uid &&
           gid == other.gid && mtime == other.mtime && mtimeNs == other.mtimeNs;
}

std::string SChainItem::Describe() const
{
    char text[160];
    const char* what = kind == 'd' ? "folder" : kind == 'l' ? "link" : "file";
    // Nanoseconds are padded to nine digits, so 5 ns prints as ".000000005" and not as ".5".
    std::snprintf(text, sizeof text, "%s, %zu bytes, %04o, %u:%u, mtime %lld.%09ld, inode %llu", what, data.size(),
                  unsigned(mode), unsigned(uid), unsigned(gid), (long long)mtime, mtimeNs, (unsigned long long)ino);
    return text;
}

namespace
{
bool ReadContent(const std::string& path, std::string& content, std::string& problem)
{
    // The path may have changed since lstat: O_NOFOLLOW fails on a link put there, and O_NONBLOCK
    // keeps a FIFO from blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        problem = "cannot open " + CChainTreeState::Printable(path) + ": " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, size_t(n));
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (n < 0)
        problem = "cannot read " + CChainTreeState::Printable(path) + ": " + std::strerror(error);
    return n == 0;
}

bool ReadItem(const std::string& path, CChainTreeState::Items& items, std::string& problem, bool bContent)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
    {
        problem = "cannot stat " + CChainTreeState::Printable(path) + ": " + std::strerror(errno);
        return false;
    }
    // The entry is made before its kind is checked, so an item that fails below stays in the map.
    SChainItem& item = items[path];
    item.kind = S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : S_ISREG(st.st_mode) ? 'f' : '?';
    item.mode = st.st_mode & 07777;
    item.uid = st.st_uid;
    item.gid = st.st_gid;
    item.mtime = st.st_mtim.tv_sec;
    item.mtimeNs = st.st_mtim.tv_nsec;
    item.dev = st.st_dev;
    item.ino = st.st_ino;
    item.ctime = st.st_ctim.tv_sec;
    item.links = st.st_nlink;
    if (item.kind == '?')
    {
        problem = "the model knows no such item: " + CChainTreeState::Printable(path);
        return false;
    }
    if (item.kind == 'l')
    {
        // readlink cuts a long target without an error, so one spare byte shows it: for a size of
        // 5 the buffer holds 6, a result of 5 is whole and 6 is refused.
        std::vector<char> target(size_t(st.st_size) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size())
        {
            problem = "cannot read the link " + CChainTreeState::Printable(path);
            return false;
        }
        item.data.assign(target.data(), size_t(n));
        return true;
    }
    if (item.kind == 'f')
        return !bContent || ReadContent(path, item.data, problem);
    DIR* folder = ::opendir(path.c_str());
    if (!folder)
    {
        problem = "cannot list " + CChainTreeState::Printable(path) + ": " + std::strerror(errno);
        return false;
    }
    // The names are gathered and the folder closed before descending, so a deep tree doesn't hold
    // one descriptor per level.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    ::closedir(folder);
    for (const std::string& name : names)
        if (!ReadItem(path + "/" + name, items, problem, bContent))
            return false;
    return true;
}
}  // namespace

bool CChainTreeState::Read(const std::string& root, Items& items, std::string& problem, bool bContent)
{
    items.clear();
    return ReadItem(root, items, problem, bContent);
}

bool CChainTreeState::IsAtOrBelow(const std::string& path, const std::string& root)
{
    // The slash test keeps siblings apart: "/a/bc" begins with "/a/b" but has "c" at index 4,
    // while "/a/b/c" has "/".
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

bool CChainTreeState::IsAtOrBelowOneOf(const std::string& path, const std::set<std::string>& paths)
{
    // For "/a/b" this looks up "/a/b" and "/a", then stops at the empty parent, so "/" itself is
    // not looked up.
    for (std::string at = path; !at.empty(); at = Parent(at))
        if (paths.count(at))
            return true;
    return false;
}

std::string CChainTreeState::Parent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string CChainTreeState::Printable(const std::string& path)
{
    std::string text;
    for (size_t i = 0; i < path.size();)
    {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        size_t run = 1;
        while (i + run < path.size() && path[i + run] == path[i])
            ++run;
        char shown[24];
        // The backslash is escaped too, so a name holding the text "\x0a" can't be mistaken for
        // one with a line feed.
        if (c >= 0x20 && c < 0x7f && c != '\\')
            std::snprintf(shown, sizeof shown, "%c", c);
        else
            std::snprintf(shown, sizeof shown, "\\x%02x", c);
        // A long run (the filling of a 255-byte name) is written once with its length.
        if (run >= 8)
        {
            text += std::string("[") + std::to_string(run) + " x " + shown + "]";
            i += run;
            continue;
        }
        // A shorter run is written byte by byte: seven "a" stay "aaaaaaa", eight become "[8 x a]".
        text += shown;
        ++i;
    }
    return text;
}
