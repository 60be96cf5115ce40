#include "Scan/CFollowedLinkTargets.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <limits>

#include "Base/CBirthTime.h"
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

bool CFollowedLinkTargets::Born(int fd, SBirth& birth)
{
    struct timespec time;
    if (!CBirthTime::Of(fd, time))
        return false;
    birth = SBirth(int64_t(time.tv_sec), time.tv_nsec);
    return true;
}

template <typename Key>
void CFollowedLinkTargets::Record(std::map<Key, SHeld>& held, std::map<std::pair<Key, SBirth>, uid_t>& unheld,
                                  const Key& key, auto_handle&& own, const SBirth* pBirth, uid_t owner)
{
    if (!own.is_valid())
        return;
    const auto found = held.find(key);
    if (found != held.end())
    {
        if (owner == 0)
            found->second.owner = 0;
        return;
    }
    if (held.size() < MaxHeld())
    {
        SHeld& kept = held[key];
        kept.fd = std::move(own);
        kept.owner = owner;
    }
    else if (pBirth)
    {
        const auto placed = unheld.emplace(std::make_pair(key, *pBirth), owner);
        if (!placed.second && owner == 0)
            placed.first->second = 0;
    }
}

bool CFollowedLinkTargets::IsRoot(const SIdentity& identity, int fd, uid_t owner) const
{
    auto first = m_roots.lower_bound(SRoot(identity, 0));
    if (first != m_roots.end() && first->first.first == identity)
    {
        // Without mount ids (an old system) the device stands for the mount.
        uint64_t ullMount = 0;
        if (first->first.second == 0 || !CMountId::Of(fd, ullMount))
        {
            if (CoversFor(first->second.owner, owner))
                return true;
        }
        else
        {
            const auto same = m_roots.find(SRoot(identity, ullMount));
            if (same != m_roots.end() && CoversFor(same->second.owner, owner))
                return true;
        }
    }
    return IsUnheldRoot(identity, fd, owner);
}

bool CFollowedLinkTargets::IsUnheldRoot(const SIdentity& identity, int fd, uid_t owner) const
{
    const SBirth earliest(std::numeric_limits<int64_t>::min(), std::numeric_limits<long>::min());
    auto unheld = m_unheldRoots.lower_bound(std::make_pair(SRoot(identity, 0), earliest));
    if (unheld == m_unheldRoots.end() || unheld->first.first.first != identity)
        return false;
    // Nothing holds the identity: only the birth time tells the folder recorded from one made
    // in its inode since.
    SBirth birth;
    if (!Born(fd, birth))
        return false;
    uint64_t ullMount = 0;
    const bool bMount = CMountId::Of(fd, ullMount);
    for (; unheld != m_unheldRoots.end() && unheld->first.first.first == identity; ++unheld)
        if (unheld->first.second == birth &&
            (unheld->first.first.second == 0 || !bMount || unheld->first.first.second == ullMount) &&
            CoversFor(unheld->second, owner))
            return true;
    return false;
}

void CFollowedLinkTargets::RecordWalkedRoot(int fdFolder, uid_t owner)
{
    // A description of its own: the walker's descriptor reads the folder and is closed after it.
    auto_handle own(openat(fdFolder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (!own.is_valid() || fstat(own.get(), &status) != 0)
        return;
    uint64_t ullMount = 0;
    if (!CMountId::Of(own.get(), ullMount))
        ullMount = 0;
    SBirth birth;
    const bool bBorn = Born(own.get(), birth);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bRecording)
        Record(m_roots, m_unheldRoots, SRoot({status.st_dev, status.st_ino}, ullMount), std::move(own),
               bBorn ? &birth : nullptr, owner);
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
    m_entries.clear();
    m_unheldRoots.clear();
    m_unheldEntries.clear();
    m_pendingRoots.clear();
    m_pendingEntries.clear();
}

std::set<std::pair<CFollowedLinkTargets::SIdentity, std::pair<CFollowedLinkTargets::SIdentity, std::string>>>
CFollowedLinkTargets::WalkedEntries(uid_t owner)
{
    std::set<SEntry> entries;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& entry : m_entries)
        if (CoversFor(entry.second.owner, owner))
            entries.insert(entry.first);
    return entries;
}

std::set<CFollowedLinkTargets::SRoot> CFollowedLinkTargets::WalkedRoots(uid_t owner)
{
    std::set<SRoot> roots;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& root : m_roots)
        if (CoversFor(root.second.owner, owner))
            roots.insert(root.first);
    return roots;
}

CFollowedLinkTargets::EJudgement CFollowedLinkTargets::Judge(const std::string& strTarget, bool bPass, uid_t owner)
{
    // The target as the walk takes it: the links on the way held to the owner rule, the last
    // component not followed (a link there is walked as a link, its own target queued next).
    auto_handle parent;
    std::string strName;
    CLinkOwnerRule::SRefusal refusal;
    if (CLinkRulePath::OpenParentFolder(strTarget, parent, strName, refusal) != 0)
        return eWalk;
    auto_handle entry(openat(parent.get(), strName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!entry.is_valid() || fstat(entry.get(), &status) != 0)
        return eWalk;
    const SIdentity target(status.st_dev, status.st_ino);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bRecording)
        return eWalk;
    if (S_ISDIR(status.st_mode))
    {
        auto_handle again(bPass ? fcntl(entry.get(), F_DUPFD_CLOEXEC, 0) : -1);
        if (InRoots(std::move(entry), target, false, owner))
            return eCovered;
        if (!bPass)
            return eWalk;
        // Already walked in this pass by another path: judged again after it. The pass's folders
        // are known by identity only, not held (they only decide what waits for the next pass),
        // so a pass of any size holds no descriptors.
        if (again.is_valid() && InRoots(std::move(again), target, true, owner))
            return eLater;
        const auto placed = m_pendingRoots.emplace(target, owner);
        if (!placed.second && owner == 0)
            placed.first->second = 0;
        return eWalk;
    }
    // A file or link in a folder a walk took (on the same file system: a file mounted over another
    // is not what the folder's walk read) was delivered by that walk, a link followed by it.
    struct stat parentStatus;
    SEntry key(target, SPlace(SIdentity(0, 0), strName));
    if (fstat(parent.get(), &parentStatus) == 0)
    {
        key.second.first = SIdentity(parentStatus.st_dev, parentStatus.st_ino);
        if (parentStatus.st_dev == status.st_dev)
        {
            auto_handle above(fcntl(parent.get(), F_DUPFD_CLOEXEC, 0));
            if (InRoots(std::move(parent), key.second.first, false, owner))
                return eCovered;
            if (bPass && above.is_valid() && InRoots(std::move(above), key.second.first, true, owner))
                return eLater;
        }
    }
    // The same entry (its folder, its name, its file) a walk took as its root, by any path.
    const auto walked = m_entries.find(key);
    if (walked != m_entries.end() && CoversFor(walked->second.owner, owner))
        return eCovered;
    SBirth birth;
    if (Born(entry.get(), birth))
    {
        const auto unheld = m_unheldEntries.find(std::make_pair(key, birth));
        if (unheld != m_unheldEntries.end() && CoversFor(unheld->second, owner))
            return eCovered;
    }
    if (!bPass)
        return eWalk;
    const auto pending = m_pendingEntries.find(key);
    if (pending != m_pendingEntries.end() && CoversFor(pending->second, owner))
        return eLater;
    if (pending == m_pendingEntries.end())
        m_pendingEntries.emplace(key, owner);
    else if (owner == 0)
        pending->second = 0;
    return eWalk;
}

bool CFollowedLinkTargets::Covered(const std::string& strTarget, uid_t owner)
{
    return Judge(strTarget, false, owner) == eCovered;
}

void CFollowedLinkTargets::EndPassJudgements()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pendingRoots.clear();
    m_pendingEntries.clear();
}

void CFollowedLinkTargets::RecordWalkedEntry(int fdParent, const char* name, const struct stat& walked, uid_t owner)
{
    auto_handle own(openat(fdParent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status, parentStatus;
    if (!own.is_valid() || fstat(own.get(), &status) != 0 || fstat(fdParent, &parentStatus) != 0 ||
        status.st_dev != walked.st_dev || status.st_ino != walked.st_ino)
        return;  // not what the walk read
    const SEntry key(SIdentity(status.st_dev, status.st_ino),
                     SPlace(SIdentity(parentStatus.st_dev, parentStatus.st_ino), std::string(name)));
    SBirth birth;
    const bool bBorn = Born(own.get(), birth);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bRecording)
        Record(m_entries, m_unheldEntries, key, std::move(own), bBorn ? &birth : nullptr, owner);
}

bool CFollowedLinkTargets::InRoots(auto_handle&& folder, SIdentity current, bool bPending, uid_t owner) const
{
    // Up through ".." to the top of the folder's mount.
    uint64_t ullMount = 0;
    const bool bMount = CMountId::Of(folder.get(), ullMount);
    for (int depth = 0; depth < kMaxDepth; ++depth)
    {
        if (bPending)
        {
            const auto pending = m_pendingRoots.find(current);
            if (pending != m_pendingRoots.end() && CoversFor(pending->second, owner))
                return true;
        }
        else if (IsRoot(current, folder.get(), owner))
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
