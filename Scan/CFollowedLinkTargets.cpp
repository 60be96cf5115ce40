#include "Scan/CFollowedLinkTargets.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "Base/auto_handle.h"

namespace
{
// The most folders looked at above a target: deeper than any path the walk takes.
const int kMaxDepth = 4096;
}  // namespace

void CFollowedLinkTargets::AddContentFolder(const std::string& strPath)
{
    auto_handle folder(openat(AT_FDCWD, strPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!folder.is_valid() || fstat(folder.get(), &status) != 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_folders.insert({status.st_dev, status.st_ino});
}

bool CFollowedLinkTargets::CoveredElseAdd(const std::string& strTarget)
{
    // The target as the walk takes it: a link there is walked as a link (its own target is
    // queued next), so it is known by its own identity, and only a folder stands for what is below.
    auto_handle folder(openat(AT_FDCWD, strTarget.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!folder.is_valid() || fstat(folder.get(), &status) != 0)
        return false;
    const SIdentity target(status.st_dev, status.st_ino);
    std::lock_guard<std::mutex> guard(m_lock);
    if (S_ISLNK(status.st_mode))
        // A chain of links that comes back to one of its own is walked once.
        return !m_links.insert(target).second;
    if (!S_ISDIR(status.st_mode))
        return false;
    // Up through ".." to the top of the target's file system.
    SIdentity current = target;
    for (int depth = 0; depth < kMaxDepth; ++depth)
    {
        if (m_folders.count(current))
            return true;
        auto_handle parent(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat parentStatus;
        if (!parent.is_valid() || fstat(parent.get(), &parentStatus) != 0)
            break;
        const SIdentity up(parentStatus.st_dev, parentStatus.st_ino);
        // Not across a mount point: a walk that does not follow mount points leaves what is below
        // one to the link, so only a folder of the target's own file system covers it.
        if (up == current || up.first != current.first)
            break;
        current = up;
        folder = std::move(parent);
    }
    m_folders.insert(target);
    return false;
}
