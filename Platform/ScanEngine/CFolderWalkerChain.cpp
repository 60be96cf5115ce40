// The walk of what a followed symbolic link leads to: its root only while it is the entry judged
// when the link was met, and, for a link a user made, only what that user may read.
#include <fcntl.h>

#include <cerrno>

#include "Platform/ScanEngine/CFolderWalker.h"
#include "Platform/ScanEngine/CKernelFileSystem.h"

bool CFolderWalker::AdmitChainedRoot(const CLinkOwnerAccess::SOpened& opened, const CLinkRulePath::SWay& way,
                                     uint64_t parentId)
{
    const CLinkChain& chain = m_context.chain;
    CLinkOwnerRule::SRefusal refusal;
    refusal.strLink = chain.strLink;
    refusal.linkUid = chain.owner;
    refusal.strTarget = m_local;
    // What is walked is what was judged: the same entry, with the same owner, reached the same
    // way (a target of root's link that a user's link leads to now was not judged as that user's).
    bool bAdmitted = true;
    if ((!chain.IsBound() && way.uid != 0) || (chain.bJudged && !chain.IsJudged(opened.status)))
    {
        refusal.eReason = CLinkOwnerRule::eChanged;
        bAdmitted = false;
    }
    else
        bAdmitted = CLinkOwnerAccess::Admit(chain.owner, false, chain.bLinkTarget, opened, refusal);
    if (bAdmitted)
        return true;
    // An entry a walk held to the user met and left to a pass of its own is named as the walk
    // names what it cannot take.
    const std::string strText = refusal.eReason == CLinkOwnerRule::eUnreadable && !chain.bLinkTarget
                                    ? CLinkOwnerRule::UnreadableBelowText(chain.owner, chain.strLink, m_local)
                                    : refusal.Text();
    ReportFailure(EACCES, "Symbolic link target is not walked", 0, &opened.status, parentId, 0, 0, strText);
    return false;
}

bool CFolderWalker::AdmitWalkedRoot(int fd, uint64_t parentId)
{
    // The descriptor the walk reads: the entry judged (its owner too, which may change while its
    // inode stays), on no file system of the kernel's.
    const CLinkChain& chain = m_context.chain;
    struct stat status = {};
    CLinkOwnerRule::SRefusal refusal;
    refusal.strLink = chain.strLink;
    refusal.linkUid = chain.owner;
    refusal.strTarget = m_local;
    if (fstat(fd, &status) != 0 || (chain.bJudged && !chain.IsJudged(status)))
        refusal.eReason = CLinkOwnerRule::eChanged;
    else if (CKernelFileSystem::Holds(fd, refusal.strKind))
        refusal.eReason = CLinkOwnerRule::eKernelFiles;
    else
        return true;
    ReportFailure(EACCES, "Symbolic link target is not walked", S_IFDIR, &status, parentId, 0, 0, refusal.Text());
    return false;
}

void CFolderWalker::CheckAsOwner(const std::vector<Entry>& entries, size_t begin, size_t end)
{
    m_ownerNames.clear();
    for (size_t n = begin; n < end; ++n)
        m_ownerNames.push_back(entries[n].name);
    m_ownerAnswers.resize(m_ownerNames.size());
    CLinkOwnerAccess::MayReadEach(m_context.chain.owner, m_frames.back().fd.get(), m_ownerNames.data(), m_ownerNames.size(),
                                  m_ownerAnswers.data());
}

bool CFolderWalker::AdmitBelowTarget(int fd, const char* name, const struct stat& status, dev_t folderDev,
                                     uint64_t parentId)
{
    const CLinkChain& chain = m_context.chain;
    const bool bFolder = S_ISDIR(status.st_mode);
    if (bFolder && status.st_dev != folderDev)
    {
        // A mount below the target: never one of the kernel's own file systems.
        auto_handle entry(openat(fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        std::string strType = "?";
        if (!entry.is_valid() || CKernelFileSystem::Holds(entry.get(), strType))
        {
            CLinkOwnerRule::SRefusal refusal;
            refusal.eReason = CLinkOwnerRule::eKernelFiles;
            refusal.strLink = chain.strLink;
            refusal.linkUid = chain.owner;
            refusal.strTarget = m_local;
            refusal.strKind = strType;
            ReportFailure(EACCES, "Not entered below a symbolic link's target", S_IFDIR, &status, parentId, 0, 0,
                          refusal.Text());
            return false;
        }
    }
    if (!bFolder && !S_ISREG(status.st_mode))
        return true;  // a link, FIFO, socket or device is seen, not read
    // The answer CheckAsOwner got for this very entry, or else one asked now.
    int refused = ENOSYS;
    for (size_t n = 0; n < m_ownerNames.size() && refused == ENOSYS; ++n)
        if (m_ownerNames[n] == name && m_ownerAnswers[n].dev == status.st_dev && m_ownerAnswers[n].ino == status.st_ino)
            refused = m_ownerAnswers[n].answer;
    if (refused == ENOSYS)
        refused = CLinkOwnerAccess::MayRead(chain.owner, fd, name, status);
    if (refused == 0)
        return true;
    ReportFailure(refused, "The user a symbolic link holds the walk to may not read", status.st_mode & S_IFMT, &status,
                  parentId, 0, 0, CLinkOwnerRule::UnreadableBelowText(chain.owner, chain.strLink, m_local));
    return false;
}
