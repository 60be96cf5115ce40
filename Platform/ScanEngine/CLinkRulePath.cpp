#include "Platform/ScanEngine/CLinkRulePath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Platform/ScanEngine/CKernelFileSystem.h"

namespace
{
// A folder on the way: O_DIRECTORY makes the lookup mount what an automount point holds, as a
// path lookup would.
const int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Any other entry, a link included, as itself.
const int kEntryFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
// The longest link target read.
const size_t kMaxTarget = 64 * 1024;

struct SWalk
{
    int nLinks = 0;
    CLinkOwnerRule::SRefusal* pRefusal = nullptr;
    CLinkRulePath::SWay* pWay = nullptr;
};

// The folder reached so far and its path without links (for the words of a refusal).
struct SPlace
{
    auto_handle folder;
    std::string strWay;
};

std::vector<std::string> Components(const std::string& strPath)
{
    std::vector<std::string> parts;
    size_t nStart = 0;
    while (nStart < strPath.size())
    {
        size_t nEnd = strPath.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = strPath.size();
        if (nEnd > nStart && !(nEnd - nStart == 1 && strPath[nStart] == '.'))
            parts.push_back(strPath.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return parts;
}

std::string Join(const std::string& strWay, const std::string& strName)
{
    if (strName == ".")
        return strWay;
    if (strName == "..")
    {
        const size_t nSlash = strWay.rfind('/');
        return nSlash == 0 || nSlash == std::string::npos ? std::string("/") : strWay.substr(0, nSlash);
    }
    return strWay == "/" ? "/" + strName : strWay + "/" + strName;
}

// Opens the entry strName of folder without following it. 0 or the errno.
int OpenEntry(int folder, const std::string& strName, auto_handle& entry, struct stat& status)
{
    entry.reset(openat(folder, strName.c_str(), kFolderFlags));
    if (!entry.is_valid())
    {
        if (errno != ENOTDIR && errno != ELOOP)
            return errno;
        entry.reset(openat(folder, strName.c_str(), kEntryFlags));
        if (!entry.is_valid())
            return errno;
    }
    if (fstat(entry.get(), &status) != 0)
    {
        const int err = errno;
        entry.reset();
        return err;
    }
    return 0;
}

// The target of the link open as `link` (O_PATH), read through that descriptor.
int ReadLink(int link, std::string& strTarget)
{
    std::vector<char> buffer(256);
    for (;;)
    {
        const ssize_t n = readlinkat(link, "", buffer.data(), buffer.size());
        if (n < 0)
            return errno;
        if (size_t(n) < buffer.size())
        {
            strTarget.assign(buffer.data(), size_t(n));
            return 0;
        }
        if (buffer.size() >= kMaxTarget)
            return ENAMETOOLONG;
        buffer.resize(buffer.size() * 2);
    }
}

int WalkToParent(const std::string& strPath, SPlace& place, std::string& strName, SWalk& walk);

// EACCES, with the refusal filled in, when the open entry lies on one of the kernel's own file
// systems: no link there is followed (/proc's links "self", "root", "cwd" and "fd/N" of a process
// lead wherever it sees, and change as processes do), and no link leads the way into one.
int KernelFiles(int entry, const std::string& strLink, const struct stat& linkStatus, const std::string& strTarget,
                SWalk& walk)
{
    std::string strType;
    if (!CKernelFileSystem::Holds(entry, strType))
        return 0;
    walk.pRefusal->eReason = CLinkOwnerRule::eKernelFiles;
    walk.pRefusal->strKind = strType;
    walk.pRefusal->strLink = strLink;
    walk.pRefusal->linkUid = linkStatus.st_uid;
    walk.pRefusal->strTarget = strTarget;
    walk.pRefusal->targetUid = 0;
    return EACCES;
}

// place holds the link; on success it is the folder the link leads to.
int Follow(SPlace& place, const std::string& strLink, const auto_handle& link, const struct stat& linkStatus,
           SWalk& walk)
{
    if (++walk.nLinks > CLinkRulePath::kMaxLinks)
        return ELOOP;
    std::string strTarget;
    int err = ReadLink(link.get(), strTarget);
    if (err != 0)
        return err;
    if (strTarget.empty())
        return ENOENT;
    err = KernelFiles(link.get(), strLink, linkStatus,
                      strTarget[0] == '/' ? strTarget : Join(place.strWay, strTarget), walk);
    if (err != 0)
        return err;
    SPlace at;
    if (strTarget[0] == '/')
    {
        at.folder.reset(open("/", kFolderFlags));
        at.strWay = "/";
    }
    else
    {
        at.folder.reset(fcntl(place.folder.get(), F_DUPFD_CLOEXEC, 0));
        at.strWay = place.strWay;
    }
    if (!at.folder.is_valid())
        return errno;
    std::string strName;
    err = WalkToParent(strTarget, at, strName, walk);
    if (err != 0)
        return err;
    auto_handle entry;
    struct stat status;
    err = OpenEntry(at.folder.get(), strName, entry, status);
    if (err != 0)
        return err;
    const std::string strEntry = Join(at.strWay, strName);
    err = KernelFiles(entry.get(), strLink, linkStatus, strEntry, walk);
    if (err != 0)
        return err;
    // The owner is checked against the entry now open, which is what the walk goes on from.
    if (!CLinkOwnerRule::Follows(linkStatus, status))
    {
        walk.pRefusal->strLink = strLink;
        walk.pRefusal->linkUid = linkStatus.st_uid;
        walk.pRefusal->strTarget = strEntry;
        walk.pRefusal->targetUid = status.st_uid;
        return EACCES;
    }
    if (linkStatus.st_uid != 0 && walk.pWay && walk.pWay->strLink.empty())
    {
        walk.pWay->strLink = strLink;
        walk.pWay->uid = linkStatus.st_uid;
    }
    if (S_ISLNK(status.st_mode))
    {
        err = Follow(at, strEntry, entry, status, walk);
        if (err != 0)
            return err;
    }
    else if (S_ISDIR(status.st_mode))
    {
        at.folder = std::move(entry);
        at.strWay = strEntry;
    }
    else
        return ENOTDIR;
    place = std::move(at);
    return 0;
}

// Goes from place into its entry strName: a folder, or where a link there leads.
int Enter(SPlace& place, const std::string& strName, SWalk& walk)
{
    auto_handle entry;
    struct stat status;
    const int err = OpenEntry(place.folder.get(), strName, entry, status);
    if (err != 0)
        return err;
    const std::string strEntry = Join(place.strWay, strName);
    if (S_ISLNK(status.st_mode))
        return Follow(place, strEntry, entry, status, walk);
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    place.folder = std::move(entry);
    place.strWay = strEntry;
    return 0;
}

// Goes from place through every component of strPath but the last, whose name it leaves in
// strName ("." when the path has none).
int WalkToParent(const std::string& strPath, SPlace& place, std::string& strName, SWalk& walk)
{
    const std::vector<std::string> parts = Components(strPath);
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        const int err = Enter(place, parts[i], walk);
        if (err != 0)
            return err;
    }
    strName = parts.empty() ? std::string(".") : parts.back();
    return 0;
}
}  // namespace

namespace
{
int WalkFromRoot(const std::string& strPath, SPlace& place, std::string& strName, CLinkOwnerRule::SRefusal& refusal,
                 CLinkRulePath::SWay* pWay)
{
    if (pWay)
        *pWay = CLinkRulePath::SWay();
    if (strPath.empty() || strPath[0] != '/')
        return EINVAL;
    SWalk walk;
    walk.pRefusal = &refusal;
    walk.pWay = pWay;
    place.folder.reset(open("/", kFolderFlags));
    place.strWay = "/";
    if (!place.folder.is_valid())
        return errno;
    return WalkToParent(strPath, place, strName, walk);
}
}  // namespace

int CLinkRulePath::OpenParentFolder(const std::string& strPath, auto_handle& folder, std::string& strName,
                                    CLinkOwnerRule::SRefusal& refusal, SWay* pWay)
{
    folder.reset();
    strName.clear();
    SPlace place;
    const int err = WalkFromRoot(strPath, place, strName, refusal, pWay);
    if (err != 0)
    {
        strName.clear();
        return err;
    }
    folder = std::move(place.folder);
    return 0;
}

int CLinkRulePath::ResolvePath(const std::string& strPath, std::string& strResolved, CLinkOwnerRule::SRefusal& refusal,
                               SWay* pWay)
{
    strResolved.clear();
    SPlace place;
    std::string strName;
    const int err = WalkFromRoot(strPath, place, strName, refusal, pWay);
    if (err != 0)
        return err;
    strResolved = Join(place.strWay, strName);
    return 0;
}
