/*
 * Removes what one uid owns directly in an open folder, and the whole tree below each such
 * subfolder. Remove lists the names first, then examines and deletes them one by one, handing
 * folders to RemoveTree, which walks down and up without recursion. An entry that is gone by the
 * time it is to be deleted counts as removed. RemoveTree leaves the reason for a failure in errno,
 * and Remove puts it into the log line.
 */
#include "Platform/Services/CUserLeftovers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Base/CLogWriter.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
// Log form of a path: the account chose the file names, so control bytes in them are escaped
// before they reach the log.
std::string Shown(const std::string& path)
{
    std::string text;
    CCollectLineCodec::Escape(path, text);
    return text;
}

// The names of the folder's entries (without "." and ".."), read through its own descriptor.
bool ListNames(int folderFd, std::vector<std::string>& names)
{
    names.clear();
    // Opening "." gives a new descriptor with its own read position. The caller's descriptor may
    // be O_PATH, which cannot be read, and a repeated listing has to start at the first entry
    // again.
    const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // From here the stream owns fd and closedir closes it; only a failed fdopendir leaves it to be
    // closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir)
    {
        ::close(fd);
        return false;
    }
    while (const struct dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

// Device and inode together identify a file; an inode number alone repeats across file systems.
bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}  // namespace

size_t CUserLeftovers::Remove(int folderFd, const std::string& shown, uint32_t uid)
{
    struct stat folder;
    std::vector<std::string> names;
    if (::fstat(folderFd, &folder) != 0 || !S_ISDIR(folder.st_mode) || !ListNames(folderFd, names))
    {
        LOG(-1, "What uid [%u] left in [%s] cannot be looked for: %s", uid, Shown(shown).c_str(), strerror(errno));
        // Counts as one failure, so that a folder that could not be searched is not taken for one
        // with nothing left in it.
        return 1;
    }
    size_t failed = 0;
    for (const std::string& name : names)
    {
        struct stat st;
        // With AT_SYMLINK_NOFOLLOW a link is judged by its own owner, not by that of its target.
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != uid ||
            st.st_dev != folder.st_dev)
            continue;
        const std::string path = shown + "/" + name;
        // Ownership decides at this level only: below a folder of the account, RemoveTree deletes
        // entries whoever owns them.
        const bool removed = S_ISDIR(st.st_mode) ? RemoveTree(folderFd, name, path)
                                                 : ::unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT;
        if (removed)
            LOG(0, "Removed [%s], which uid [%u] left in an agent folder", Shown(path).c_str(), uid);
        else
        {
            LOG(-1, "Cannot remove [%s], which uid [%u] left in an agent folder: %s", Shown(path).c_str(), uid,
                strerror(errno));
            ++failed;
        }
    }
    return failed;
}

// For a/b/f it opens a, enters b, unlinks f, climbs to a and removes b there, lists a again, finds
// it empty and removes it through parentFd.
bool CUserLeftovers::RemoveTree(int parentFd, const std::string& name, const std::string& shown)
{
    // The way down, kept in memory only: one descriptor is open at a time, so a tree of any depth
    // costs no more than its names.
    struct SLevel
    {
        std::string name;
        struct stat status;
    };
    struct stat top;
    auto_handle fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_valid() || ::fstat(fd.get(), &top) != 0)
        return errno == ENOENT;
    // The last level is always the folder that fd has open; its status, taken on entry, is what
    // the climb back is checked against.
    std::vector<SLevel> levels{SLevel{name, top}};
    std::vector<std::string> names;
    while (!levels.empty())
    {
        if (!ListNames(fd.get(), names))
            return false;
        bool bDescended = false;
        for (const std::string& entry : names)
        {
            struct stat st;
            if (::fstatat(fd.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            {
                if (errno == ENOENT)
                    continue;
                return false;
            }
            if (S_ISDIR(st.st_mode))
            {
                if (st.st_dev != top.st_dev)
                {
                    // A mount point: another file system is never entered, and the folder stays.
                    errno = EXDEV;
                    return false;
                }
                auto_handle below(::openat(fd.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                struct stat opened;
                // The name may have been given to another folder between fstatat and openat, so
                // the opened folder must be the one examined.
                if (!below.is_valid() || ::fstat(below.get(), &opened) != 0 || !SameEntry(opened, st))
                    return false;
                levels.push_back(SLevel{entry, opened});
                fd = std::move(below);
                bDescended = true;
                // fd now refers to the subfolder, so the remaining names no longer apply to it;
                // the parent is listed afresh after the climb.
                break;
            }
            if (::unlinkat(fd.get(), entry.c_str(), 0) != 0 && errno != ENOENT)
                return false;
        }
        if (bDescended)
            continue;
        // Empty now: climb out and remove it, through ".." only when that is the folder above.
        const SLevel done = levels.back();
        levels.pop_back();
        if (levels.empty())
        {
            fd.reset();
            // The top folder is removed through the caller's descriptor, so ".." is never followed
            // out of the tree.
            return ::unlinkat(parentFd, done.name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
        }
        auto_handle up(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat upStatus;
        struct stat child;
        // Both directions must hold: ".." is the folder entered from, and the name there still
        // leads to the folder just emptied. Otherwise rmdir could hit a folder elsewhere.
        if (!up.is_valid() || ::fstat(up.get(), &upStatus) != 0 || !SameEntry(upStatus, levels.back().status) ||
            ::fstatat(up.get(), done.name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0 || !SameEntry(child, done.status))
        {
            LOG(-1, "The folder [%s] was moved while it was being removed; the rest of it stays",
                Shown(shown).c_str());
            // Set after logging, which may change errno.
            errno = ESTALE;
            return false;
        }
        if (::unlinkat(up.get(), done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return false;
        fd = std::move(up);
    }
    return true;
}
