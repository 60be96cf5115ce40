#include "Platform/ScanEngine/CLinkOwnerRule.h"

namespace
{
std::string GiveAsContent(const std::string& strPath)
{
    return ": if " + strPath + " is to be backed up, give it as content";
}
}  // namespace

bool CLinkOwnerRule::Follows(const struct stat& link, const struct stat& target)
{
    return link.st_uid == 0 || target.st_uid == link.st_uid;
}

bool CLinkOwnerRule::Follows(uid_t owner, const struct stat& link, const struct stat& target)
{
    return owner == 0 ? Follows(link, target) : target.st_uid == owner;
}

std::string CLinkOwnerRule::SRefusal::Text() const
{
    const std::string uid = std::to_string(linkUid);
    // The link (a target queued by root's link is known without it), and in a chain the link its
    // walk is held by.
    const std::string named = strLink.empty() ? "a symbolic link" : "symbolic link " + strLink;
    const std::string link = named + (strThrough.empty() ? " of uid " + uid : std::string());
    const std::string through =
        strThrough.empty() ? std::string() : ", and the way there started at symbolic link " + strThrough + " of uid " + uid;
    switch (eReason)
    {
    case eOtherOwner:
        return link + " leads to " + strTarget + " of uid " + std::to_string(targetUid) + through +
               "; a link root did not make is not followed to another owner's files" + GiveAsContent(strTarget);
    case eUnreadable:
        return link + " leads to " + strTarget + ", which uid " + uid + " may not read" + through +
               "; a link root did not make leads only to what its owner may read" + GiveAsContent(strTarget);
    case eKernelFiles:
        return link + " leads to " + strTarget + " on the kernel's own file system " + strKind + through +
               "; no symbolic link is followed into the kernel's file systems, which hold the state of the system "
               "and its processes, not data";
    case eNotFileOrFolder:
        return link + " leads to " + strTarget + ", a " + strKind + through +
               "; a link root did not make is followed only to files and folders: the link itself is backed up";
    case eChanged:
        return strTarget + " is not the entry it was when the scan met it through " + link + through +
               " (its owner, device or inode changed, or the way there did); it is not walked";
    }
    return std::string();
}

std::string CLinkOwnerRule::UnreadableBelowText(uid_t uid, const std::string& strLink, const std::string& strPath)
{
    return "not readable by uid " + std::to_string(uid) + ", whose symbolic link " + strLink +
           " leads here; a link root did not make leads only to what its owner may read" + GiveAsContent(strPath);
}

std::string CLinkOwnerRule::KindOf(mode_t mode)
{
    switch (mode & S_IFMT)
    {
    case S_IFIFO: return "FIFO";
    case S_IFSOCK: return "socket";
    case S_IFCHR: return "character device";
    case S_IFBLK: return "block device";
    default: return std::string();
    }
}
