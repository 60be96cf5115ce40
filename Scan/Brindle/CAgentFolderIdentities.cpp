/*
 * Records the device and inode numbers of the agent's folders, so that a folder can be recognized
 * by what it is and not by the path that led to it. AddTree walks a root depth first with a stack
 * of open folders; each folder found becomes an entry holding its name and its parent's index, and
 * folders reached by links are noted without being walked. PathOf looks an identity up and
 * rebuilds the path from the entries. Its lock covers only the cached paths, so the trees must be
 * added before lookups start from several threads.
 */
#include "Scan/Brindle/CAgentFolderIdentities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/auto_handle.h"

namespace
{
// A folder that went away or was replaced by something else since it was listed: nothing of the
// tree is below it any more.
bool IsGoneOrReplaced(int nErr) { return nErr == ENOENT || nErr == ENOTDIR || nErr == ELOOP; }

// One level of the walk: the open folder, its entry index, its subfolder names and the next one to
// visit. The descriptor stays open while the level is on the stack, because subfolders are opened
// relative to it.
struct SFrame
{
    auto_handle folder;
    uint32_t uIndex = 0;
    std::vector<std::string> names;
    size_t next = 0;
};
}  // namespace

// Returns false and adds nothing when the identity is already in m_index. After true the new entry
// is the last one, which is how AddTree finds its index.
bool CAgentFolderIdentities::Record(const struct stat& status, uint32_t uParent, const std::string& strName)
{
    const SKey key = {uint64_t(status.st_dev), uint64_t(status.st_ino)};
    if (!m_index.emplace(key, uint32_t(m_entries.size())).second)
        return false;
    m_entries.push_back(SEntry{uParent, strName});
    return true;
}

void CAgentFolderIdentities::RecordLinkTargets(int nFolder, uint32_t uIndex, const std::vector<std::string>& links)
{
    for (const std::string& strLink : links)
    {
        struct stat status;
        // A link to a file, a dangling one or one that cannot be followed leads to no folder.
        if (fstatat(nFolder, strLink.c_str(), &status, 0) != 0 || !S_ISDIR(status.st_mode))
            continue;
        const SKey key = {uint64_t(status.st_dev), uint64_t(status.st_ino)};
        // Link targets go into a map of their own, so that Record still accepts such a folder when
        // the walk reaches it directly and its subfolders are recorded too.
        if (m_index.count(key) || !m_targets.emplace(key, uint32_t(m_entries.size())).second)
            continue;
        m_entries.push_back(SEntry{uIndex, strLink});
        LOG(0, "Agent folder [%s] is a link; the folder it leads to is never deleted from",
            PathOfEntry(uint32_t(m_entries.size() - 1)).c_str());
    }
}

// Sorts the entries of an open folder into subfolders and links and ignores everything else. Both
// vectors are emptied first, which lets AddTree reuse one links vector for all folders.
CZuError CAgentFolderIdentities::ListFolders(int nFolder, uint32_t uIndex, std::vector<std::string>& names,
                                             std::vector<std::string>& links)
{
    names.clear();
    links.clear();
    // The listing's own records, read straight from the folder's descriptor: no second
    // descriptor and no stream per folder.
    struct SRecord
    {
        uint64_t ullIno;
        int64_t llOffset;
        unsigned short uLength;
        unsigned char uType;
        char name[1];
    };
    m_listing.resize(kListingBytes);
    for (;;)
    {
        const long nRead = syscall(SYS_getdents64, nFolder, m_listing.data(), m_listing.size());
        if (nRead < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The agent folder [%s] cannot be listed", PathOfEntry(uIndex).c_str());
        if (nRead == 0)
            return CZuError::Success();
        for (long nAt = 0; nAt < nRead;)
        {
            const SRecord* record = reinterpret_cast<const SRecord*>(m_listing.data() + nAt);
            // Records vary in length, so each one's own length leads to the next. Advancing before
            // the tests keeps the "continue" below from looping on the same record.
            nAt += record->uLength;
            const char* name = record->name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            unsigned char type = record->uType;
            // Some file systems give no type in the listing. The entry is then examined without
            // following links, so that a link to a folder is still sorted as a link.
            if (type == DT_UNKNOWN)
            {
                struct stat status;
                if (fstatat(nFolder, name, &status, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(status.st_mode) ? DT_DIR : (S_ISLNK(status.st_mode) ? DT_LNK : DT_REG);
            }
            if (type == DT_DIR)
                names.emplace_back(name);
            else if (type == DT_LNK)
                links.emplace_back(name);
        }
    }
}

// An empty or nonexistent root is a success with nothing recorded. Other failures, apart from
// subfolders that vanish during the walk, end in an error, because an incomplete record would
// leave agent folders unprotected.
CZuError CAgentFolderIdentities::AddTree(const std::string& strRoot)
{
    if (strRoot.empty())
        return CZuError::Success();
    std::vector<SFrame> stack;
    stack.emplace_back();
    // The root as named: the folder the agent uses, through whatever links lead to it.
    stack.back().folder.reset(open(strRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!stack.back().folder.is_valid())
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The agent folder [%s] cannot be examined; nothing is deleted",
                                       strRoot.c_str());
    }
    struct stat status;
    if (fstat(stack.back().folder.get(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The agent folder [%s] cannot be examined; nothing is deleted",
                                       strRoot.c_str());
    if (!Record(status, kNoParent, strRoot))
    {
        LOG(3, "Agent folder [%s] lies in a tree recorded already", strRoot.c_str());
        return CZuError::Success();
    }
    const size_t nBefore = m_entries.size() - 1;
    stack.back().uIndex = uint32_t(m_entries.size() - 1);
    std::vector<std::string> links;
    CZuError error = ListFolders(stack.back().folder.get(), stack.back().uIndex, stack.back().names, links);
    if (error.IsError())
        return error.Push(FXLOC, "Nothing is deleted");
    RecordLinkTargets(stack.back().folder.get(), stack.back().uIndex, links);

    while (!stack.empty())
    {
        // This reference, and strName taken from it, point into the stack's storage. Pushing a
        // frame may move that storage, so the push is the last step of the round.
        SFrame& frame = stack.back();
        if (frame.next == frame.names.size())
        {
            stack.pop_back();
            continue;
        }
        const std::string& strName = frame.names[frame.next++];
        auto_handle child(openat(frame.folder.get(), strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.is_valid())
        {
            if (IsGoneOrReplaced(errno))
                continue;
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The agent folder [%s/%s] cannot be opened; nothing is deleted",
                                           PathOfEntry(frame.uIndex).c_str(), strName.c_str());
        }
        if (fstat(child.get(), &status) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The agent folder [%s/%s] cannot be examined; nothing is deleted",
                                           PathOfEntry(frame.uIndex).c_str(), strName.c_str());
        const uint32_t uParent = frame.uIndex;
        // A folder met a second time, for instance through a bind mount, is not entered again,
        // which also keeps the walk from circling.
        if (!Record(status, uParent, strName))
            continue;
        // The stack size equals the child's depth below the root: with a limit of 100, a folder at
        // depth 100 passes and one at 101 is refused. This also bounds the descriptors held open.
        if (stack.size() > kMaxDepth)
            return FXErrorUtil::ErrorErrNo(FXLOC, ELOOP,
                                           "The agent folder [%s] lies more than %zu folders below [%s]; its tree cannot be "
                                           "recorded, nothing is deleted",
                                           PathOfEntry(uint32_t(m_entries.size() - 1)).c_str(), kMaxDepth, strRoot.c_str());
        SFrame next;
        next.folder.reset(child.release());
        next.uIndex = uint32_t(m_entries.size() - 1);
        error = ListFolders(next.folder.get(), next.uIndex, next.names, links);
        if (error.IsError())
            return error.Push(FXLOC, "Nothing is deleted");
        RecordLinkTargets(next.folder.get(), next.uIndex, links);
        stack.push_back(std::move(next));
    }
    LOG(3, "Agent folder [%s] and the %zu folders below it are never deleted from", strRoot.c_str(),
        m_entries.size() - nBefore - 1);
    return CZuError::Success();
}

// Follows the parent indexes up to the root and joins the names in reverse: "/opt/agent", "logs"
// and "old" give "/opt/agent/logs/old". A root of "/" gets no second slash.
std::string CAgentFolderIdentities::PathOfEntry(uint32_t uIndex) const
{
    std::vector<uint32_t> chain;
    for (uint32_t u = uIndex; u != kNoParent; u = m_entries[u].uParent)
        chain.push_back(u);
    std::string strPath;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        if (!strPath.empty() && strPath.back() != '/')
            strPath += '/';
        strPath += m_entries[*it].strName;
    }
    return strPath;
}

// Returns null for a folder that is not recorded. Walked folders are searched before link targets,
// so a folder known both ways is reported under its place in the tree. The string belongs to
// m_paths and is built at the first request for it.
const std::string* CAgentFolderIdentities::PathOf(dev_t dev, ino_t ino) const
{
    const SKey key = {uint64_t(dev), uint64_t(ino)};
    auto found = m_index.find(key);
    if (found == m_index.end())
    {
        found = m_targets.find(key);
        if (found == m_targets.end())
            return nullptr;
    }
    std::lock_guard<std::mutex> guard(m_pathLock);
    auto known = m_paths.find(found->second);
    if (known == m_paths.end())
        known = m_paths.emplace(found->second, PathOfEntry(found->second)).first;
    return &known->second;
}
