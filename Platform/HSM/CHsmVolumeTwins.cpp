#include "Platform/HSM/CHsmVolumeTwins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CMountId.h"
#include "Base/CMountInfoTable.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmVolume.h"

const char* const CHsmVolumeTwins::kTwinMounted =
    "another mounted file system has the same identity (a copy or a snapshot of the volume)";
const char* const CHsmVolumeTwins::kSealStays =
    "its seal stays: another mounted file system has the same identity (a copy or a snapshot of the volume)";

namespace
{
bool SameDevice(const CMountInfoTable::Entry& a, const CMountInfoTable::Entry& b) { return a.major == b.major && a.minor == b.minor; }

// Whether a mount may carry the identity of the file's own mount: another device, and either the
// same type or backed by a block device (its source a /dev/ path: the same image mounted as ext3
// and as ext4). A network or FUSE mount of another type is none (it is never opened).
bool IsCandidate(const CMountInfoTable::Entry& entry, const CMountInfoTable::Entry& own)
{
    if (SameDevice(entry, own))
        return false;
    if (entry.fsType == own.fsType)
        return true;
    return !CHsmVolumeTwins::IsRemoteType(entry.fsType) && entry.source.compare(0, 5, "/dev/") == 0;
}

// The network or FUSE mount of the table whose mount point lies at or above the path (on a '/'
// boundary); null when none does. A path through one is never walked: its daemon or server may
// not answer, and the walk waits for it (O_NONBLOCK does not help).
const CMountInfoTable::Entry* RemoteAbove(const std::string& path, const CMountInfoTable& table)
{
    for (const CMountInfoTable::Entry& entry : table.GetEntries())
    {
        if (!CHsmVolumeTwins::IsRemoteType(entry.fsType))
            continue;
        const std::string& above = entry.mountPoint;
        const bool bBelow = path.size() > above.size() && path.compare(0, above.size(), above) == 0 && path[above.size()] == '/';
        if (above == "/" || path == above || bBelow)
            return &entry;
    }
    return nullptr;
}

// The identity of the file system mounted at the entry's mount point, once the folder opened there
// is that mount; empty with why when it cannot be looked into.
std::string IdentityAt(const CMountInfoTable::Entry& entry, std::string& why)
{
    auto_handle folder(open(entry.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status;
    if (!folder.is_valid() || fstat(folder.get(), &status) != 0)
    {
        why = std::string("its mount point cannot be opened: ") + strerror(errno);
        return std::string();
    }
    uint64_t mountId = 0;
    const bool bOther = CMountId::Of(folder.get(), mountId) ? mountId != uint64_t(entry.mountId)
                                                         : status.st_dev != makedev(entry.major, entry.minor);
    if (bOther)
    {
        why = "its mount point leads to another mount (mounted over, or moved)";
        return std::string();
    }
    return CHsmVolume::IdentityOf(folder.get(), status);
}
}  // namespace

bool CHsmVolumeTwins::IsRemoteType(const std::string& strType)
{
    static const char* const kRemote[] = {"nfs",  "nfs4",   "cifs",   "smb3",   "smbfs", "ncpfs", "ceph",     "glusterfs",
                                          "9p",   "afs",    "lustre", "gfs2",   "ocfs2", "davfs", "virtiofs", "beegfs",
                                          "gpfs", "coda",   "orangefs", "pvfs2", "fhgfs"};
    if (strType.compare(0, 4, "fuse") == 0)
        return true;
    for (const char* remote : kRemote)
        if (strType == remote)
            return true;
    return false;
}

CZuError CHsmVolumeTwins::Find(int fd, bool& bTwin, std::string& strWhere, const std::string& strTable)
{
    bTwin = false;
    strWhere.clear();
    struct stat status;
    if (fstat(fd, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Whether another mounted file system has the volume's identity cannot be told");
    const std::string identity = CHsmVolume::IdentityOf(fd, status);
    if (!CHsmVolume::IsOwnIdentity(identity))
        return CZuError::Success();
    CMountInfoTable table(strTable);
    CZuError error = table.Load();
    if (error.IsError())
        return error.Push(FXLOC, "Whether another mounted file system has the identity %s cannot be told", identity.c_str());
    // The file's own mount: by its mount id, else by its device number (which a btrfs subvolume
    // does not share with its file system's entry).
    uint64_t mountId = 0;
    const bool bMountId = CMountId::Of(fd, mountId);
    const CMountInfoTable::Entry* own = nullptr;
    for (const CMountInfoTable::Entry& entry : table.GetEntries())
        if (bMountId ? uint64_t(entry.mountId) == mountId : makedev(entry.major, entry.minor) == status.st_dev)
        {
            own = &entry;
            break;
        }
    if (!own)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound,
                                       "Whether another mounted file system has the identity %s cannot be told: the file's own "
                                       "mount is not in the mount table",
                                       identity.c_str());
    for (const CMountInfoTable::Entry& entry : table.GetEntries())
    {
        if (!IsCandidate(entry, *own))
            continue;
        std::string why;
        const CMountInfoTable::Entry* remote = nullptr;
        if (IsRemoteType(entry.fsType))
            why = "a " + entry.fsType + " file system, which is not looked into";
        else if ((remote = RemoteAbove(entry.mountPoint, table)) != nullptr)
            why = "its mount point lies below the " + remote->fsType + " mount [" + remote->mountPoint +
                  "], which is not walked through";
        else if (IdentityAt(entry, why) != identity && why.empty())
            continue;
        // A mount that could not be looked into and is gone from the table since was unmounted
        // meanwhile: no twin.
        if (!why.empty() && !IsMounted(entry, strTable))
            continue;
        bTwin = true;
        strWhere = "[" + entry.mountPoint + "]" + (why.empty() ? std::string() : " (" + why + ")");
        return CZuError::Success();
    }
    return CZuError::Success();
}

bool CHsmVolumeTwins::IsMounted(const CMountInfoTable::Entry& entry, const std::string& strTable)
{
    CMountInfoTable table(strTable);
    // A table that cannot be read again tells nothing: the mount counts as still there.
    if (table.Load().IsError())
        return true;
    for (const CMountInfoTable::Entry& now : table.GetEntries())
        if (now.mountId == entry.mountId && SameDevice(now, entry) && now.mountPoint == entry.mountPoint)
            return true;
    return false;
}

bool CHsmVolumeTwins::KeepsSeal(int fd, std::string& strLine)
{
    bool bTwin = false;
    std::string strWhere;
    CZuError error = Find(fd, bTwin, strWhere);
    if (error.IsError())
        strLine = "its seal stays: " + error.AsString(eErrorOutputText);
    else if (bTwin)
        strLine = std::string(kSealStays) + ", mounted at " + strWhere;
    else
        strLine.clear();
    return error.IsError() || bTwin;
}
