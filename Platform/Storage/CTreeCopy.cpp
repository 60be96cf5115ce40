/*
 * Copies a tree by recursion: Copy examines an item and hands it to CopyFolder, CopyFile or
 * CopyLink, and CopyFolder calls Copy for each name it read. The first failure ends the whole
 * walk, and Fail keeps the system's answer and the item for Failure to turn into an error. The
 * byte count belongs to the object and is not reset, so the limit covers all Copy calls made on
 * it.
 */
#include "Platform/Storage/CTreeCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"

namespace
{
void KeepOwner(const std::string& to, const struct stat& status)
{
    if (geteuid() == 0)
        (void)lchown(to.c_str(), status.st_uid, status.st_gid);
}

void KeepTimes(const std::string& to, const struct stat& status)
{
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Shares the data of in with out when the file system can clone it (no bytes are copied).
bool Clone(int in, int out)
{
    return ioctl(out, FICLONE, in) == 0;
}
}  // namespace

bool CTreeCopy::Fail(const std::string& what, const std::string& item, bool bWritten, std::string& reason)
{
    // errno is taken first, before the string work below can change it, so callers must come here
    // straight after the failed step.
    m_nAnswer = errno;
    m_strItem = item;
    m_bItemWritten = bWritten;
    reason = what + ": " + strerror(m_nAnswer);
    return false;
}

CZuError CTreeCopy::Failure(const FXCodeLocation& location, const std::string& text) const
{
    // No system answer was kept, as when CopyFile stops at the byte limit without calling Fail.
    if (m_nAnswer == 0)
        return FXErrorUtil::ErrorWin32(location, FXWin32::kFunctionFailed, "%s", text.c_str());
    return FXErrorUtil::ErrorErrNo(location, m_nAnswer, "%s", text.c_str())
        .Advise(m_bItemWritten ? EAdvice::eItemWritten : EAdvice::eItemRead, {m_strItem});
}

bool CTreeCopy::Copy(const std::string& from, const std::string& to, std::string& reason)
{
    struct stat status;
    if (lstat(from.c_str(), &status) != 0)
        return Fail("cannot examine [" + from + "]", from, false, reason);
    if (S_ISDIR(status.st_mode))
        return CopyFolder(from, to, status, reason);
    if (S_ISREG(status.st_mode))
        return CopyFile(from, to, status, reason);
    if (S_ISLNK(status.st_mode))
        return CopyLink(from, to, status, reason);
    // Sockets, pipes and devices count as success, with nothing made at the target.
    return true;
}

bool CTreeCopy::CopyFolder(const std::string& from, const std::string& to, const struct stat& status, std::string& reason)
{
    // A folder on which another file system is mounted is left out altogether, not made empty.
    if (status.st_dev != m_device)
        return true;
    if (mkdir(to.c_str(), 0700) != 0)
        return Fail("cannot create [" + to + "]", to, true, reason);
    DIR* folder = opendir(from.c_str());
    if (!folder)
        return Fail("cannot read [" + from + "]", from + "/", false, reason);
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(folder))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    // The folder is closed before the recursion, so a deep tree does not hold one descriptor open
    // per level.
    closedir(folder);
    for (const std::string& name : names)
    {
        if (!Copy(from + "/" + name, to + "/" + name, reason))
            return false;
    }
    // Attributes come last: a mode such as 0500 would keep a non-root account from adding the
    // children, and adding them would change the times. The owner goes before the mode because
    // chown can clear the set-id bits.
    KeepOwner(to, status);
    chmod(to.c_str(), status.st_mode & 07777);
    KeepTimes(to, status);
    return true;
}

bool CTreeCopy::CopyFile(const std::string& from, const std::string& to, const struct stat& status, std::string& reason)
{
    // The size is counted before any data moves, and cloned files count in full. A tree of exactly
    // the limit still passes.
    m_ullBytes += uint64_t(status.st_size);
    if (m_ullBytes > m_ullMaxBytes)
    {
        reason = "the tree holds more than " + std::to_string(m_ullMaxBytes) + " bytes";
        return false;
    }
    // O_NOFOLLOW and O_NONBLOCK cover an item swapped since lstat: a link is refused, and a pipe
    // does not block the open.
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return Fail("cannot open [" + from + "]", from, false, reason);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
    {
        close(in);
        return Fail("cannot create [" + to + "]", to, true, reason);
    }
    char buffer[65536];
    bool bOk = true;
    // A successful clone skips the loop, as the data is already in place.
    for (bool bCloned = Clone(in, out); !bCloned;)
    {
        const ssize_t n = read(in, buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0)
        {
            bOk = Fail("cannot read [" + from + "]", from, false, reason);
            break;
        }
        // A short write without an error is a full disk as well.
        const ssize_t written = write(out, buffer, size_t(n));
        if (written != n)
        {
            if (written >= 0)
                errno = ENOSPC;
            bOk = Fail("cannot write [" + to + "]", to, true, reason);
            break;
        }
    }
    close(in);
    // Some file systems report a failed write only on close; an earlier error keeps its own
    // reason.
    if (close(out) != 0 && bOk)
        bOk = Fail("cannot write [" + to + "]", to, true, reason);
    if (!bOk)
        return false;
    KeepOwner(to, status);
    chmod(to.c_str(), status.st_mode & 07777);
    KeepTimes(to, status);
    return true;
}

bool CTreeCopy::CopyLink(const std::string& from, const std::string& to, const struct stat& status, std::string& reason)
{
    std::string target;
    CZuError error = FXPath::ReadLink(from, target);
    if (error.IsError())
        return Fail("cannot read link [" + from + "]: " + error.AsString(eErrorOutputText), from, false, reason);
    if (symlink(target.c_str(), to.c_str()) != 0)
        return Fail("cannot create link [" + to + "]", to, true, reason);
    // No chmod here, since it would follow the link and change the target's mode.
    KeepOwner(to, status);
    KeepTimes(to, status);
    return true;
}
