#include "Scan/CFollowedLinkTargets.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "Base/CMountId.h"
#include "Platform/ScanEngine/CLinkRulePath.h"

namespace
{
// The most folders looked at above a target: deeper than any path the walk takes.
const int kMaxDepth = 4096;
}  // namespace

size_t CFollowedLinkTargets::MaxHeld()
{
    const size_t kMost = 512;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return kMost;
    const size_t share = size_t(limit.rlim_cur / 32);
    return share < kMost ? share : kMost;
}

template <typename Key>
bool CFollowedLinkTargets::Hold(std::map<Key, auto_handle>& held, const Key& key, auto_handle&& own)
{
    if (held.count(key))
        return true;
    if (held.size() >= MaxHeld() || !own.is_valid())
        return false;
    held.emplace(key, std::move(own));
    return true;
}

bool CFollowedLinkTargets::IsRoot(const SIdentity& identity, int fd) const
{
    auto first = m_roots.lower_bound(SRoot(identity, 0));
    if (first == m_roots.end() || first->first.first != identity)
        return false;
    // Without mount ids (an old system) the device stands for the mount.
    uint64_t ullMount = 0;
    if (first->first.second == 0 || !CMountId::Of(fd, ullMount))
        return true;
    return m_roots.count(SRoot(identity, ullMount)) != 0;
}

void CFollowedLinkTargets::RecordWalkedRoot(int fdFolder)
{
    // A description of its own: the walker's descriptor reads the folder and is closed after it.
    auto_handle own(openat(fdFolder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (!own.is_valid() || fstat(own.get(), &status) != 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bRecording)
    {
        uint64_t ullMount = 0;
        if (!CMountId::Of(own.get(), ullMount))
            ullMount = 0;
        (void)Hold(m_roots, SRoot({status.st_dev, status.st_ino}, ullMount), std::move(own));
    }
}

void CFollowedLinkTargets::Start()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bRecording = true;
}

void CFollowedLinkTargets::Release()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bRecording = false;
    m_roots.clear();
    m_links.clear();
}

std::set<CFollowedLinkTargets::SRoot> CFollowedLinkTargets::WalkedRoots()
{
    std::set<SRoot> roots;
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
    if (!m_bRecording)
        return false;
    if (S_ISLNK(status.st_mode))
    {
        if (m_links.count(target))
            return true;
        (void)Hold(m_links, target, std::move(folder));
        return false;
    }
    if (!S_ISDIR(status.st_mode))
        return false;
    // Up through ".." to the top of the target's mount.
    uint64_t ullMount = 0;
    const bool bMount = CMountId::Of(folder.get(), ullMount);
    SIdentity current = target;
    for (int depth = 0; depth < kMaxDepth; ++depth)
    {
        if (IsRoot(current, folder.get()))
            return true;
        auto_handle up(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat upStatus;
        if (!up.is_valid() || fstat(up.get(), &upStatus) != 0)
            break;
        const SIdentity above(upStatus.st_dev, upStatus.st_ino);
        // Not across a mount point: a walk does not cross one (a mount the job walks is a root
        // of its own), so only a root of the target's own mount covers it.
        uint64_t ullAbove = 0;
        if (above == current || above.first != current.first ||
            (bMount && CMountId::Of(up.get(), ullAbove) && ullAbove != ullMount))
            break;
        current = above;
        folder = std::move(up);
    }
    return false;
}
