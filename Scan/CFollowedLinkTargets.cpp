#include "Scan/CFollowedLinkTargets.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "Platform/ScanEngine/CLinkRulePath.h"

namespace
{
// The most folders looked at above a target: deeper than any path the walk takes.
const int kMaxDepth = 4096;
}  // namespace

bool CFollowedLinkTargets::Hold(std::map<SIdentity, auto_handle>& held, const SIdentity& identity, auto_handle&& own)
{
    if (held.count(identity))
        return true;
    if (held.size() >= kMaxHeld || !own.is_valid())
        return false;
    held.emplace(identity, std::move(own));
    return true;
}

void CFollowedLinkTargets::RecordWalkedRoot(int fdFolder)
{
    // A description of its own: the walker's descriptor reads the folder and is closed after it.
    auto_handle own(openat(fdFolder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (!own.is_valid() || fstat(own.get(), &status) != 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    (void)Hold(m_roots, {status.st_dev, status.st_ino}, std::move(own));
}

std::set<CFollowedLinkTargets::SIdentity> CFollowedLinkTargets::WalkedRoots()
{
    std::set<SIdentity> roots;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& root : m_roots)
        roots.insert(root.first);
    return roots;
}

bool CFollowedLinkTargets::Covered(const std::string& strTarget)
{
    // The target as the walk takes it: the links on the way held to the owner rule, the last
    // component not followed (a link there is walked as a link, its own target queued next).
    auto_handle parent;
    std::string strName;
    CLinkOwnerRule::SRefusal refusal;
    if (CLinkRulePath::OpenParentFolder(strTarget, parent, strName, refusal) != 0)
        return false;
    auto_handle folder(openat(parent.get(), strName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!folder.is_valid() || fstat(folder.get(), &status) != 0)
        return false;
    const SIdentity target(status.st_dev, status.st_ino);
    std::lock_guard<std::mutex> guard(m_lock);
    if (S_ISLNK(status.st_mode))
    {
        if (m_links.count(target))
            return true;
        (void)Hold(m_links, target, std::move(folder));
        return false;
    }
    if (!S_ISDIR(status.st_mode))
        return false;
    // Up through ".." to the top of the target's file system.
    SIdentity current = target;
    for (int depth = 0; depth < kMaxDepth; ++depth)
    {
        if (m_roots.count(current))
            return true;
        auto_handle up(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat upStatus;
        if (!up.is_valid() || fstat(up.get(), &upStatus) != 0)
            break;
        const SIdentity above(upStatus.st_dev, upStatus.st_ino);
        // Not across a mount point: a walk does not cross one (a mount the job walks is a root
        // of its own), so only a root of the target's own file system covers it.
        if (above == current || above.first != current.first)
            break;
        current = above;
        folder = std::move(up);
    }
    return false;
}
