#pragma once
#include <string>

#include "Base/CMountInfoTable.h"
#include "Base/CZuError.h"

// Whether another mounted file system carries the identity (CHsmVolume) of the file system a file
// lies on. A copy of a volume (an image copy, a snapshot of a logical volume) mounted beside it has
// the same UUID, the same inode numbers, birth times and file handles: a seal filed under
// <volume>_<inode>, or a record naming a file by its volume and handle, names the file on both.
// While such a twin is mounted, nothing that would end the other's record is done on either.
//
// The mount table of the process (/proc/self/mountinfo) is read; the file's own mount is found by
// its mount id (statx), else by its device number. Looked at are the mounts on another device
// (another superblock: the major:minor of the table, which a bind mount or another mount of the
// same file system shares) that are of the file's own file-system type or backed by a block
// device (their source a /dev/ path: the same image mounted once as ext3 and once as ext4);
// pseudo file systems (proc, sysfs, cgroup, ...) and network or FUSE mounts of another type are
// not. Each is opened at its mount point (a folder, never through a link at its last name, never
// waiting) and its identity compared, once the folder opened is that very mount (its mount id,
// else its device number). Cautious answers, each a possible twin:
//   - a mount whose mount point cannot be opened, or leads to another mount (mounted over,
//     renamed away), while it is still in the table read again (one gone from it was unmounted
//     meanwhile);
//   - a mount whose mount point lies at or below a network or FUSE mount point of the table: a
//     path through such a mount is never walked (its daemon or server may not answer, and the
//     walk waits for it whatever the open's flags);
//   - every other mount of the file's own type when that type is a network or FUSE file system:
//     such a mount is never opened.
// Not seen: a twin mounted in another mount namespace only (a container's).
// A file system known by its device number alone (no UUID, no id) has no twin: no other mounted
// file system has its device number.
class CHsmVolumeTwins
{
public:
    // The line a program says when it keeps a seal (or a record) for a twin.
    static const char* const kSealStays;  // "its seal stays: another mounted file system has ..."
    static const char* const kTwinMounted;  // "another mounted file system has the same identity ..."

    // bTwin: another mounted file system has (or may have) the identity of fd's file system;
    // strWhere then says which (its mount point, and why it counts when it could not be looked
    // into). The error: whether one is mounted cannot be told (the table cannot be read, the
    // file's own mount is not in it); a caller keeps what it would have ended, as for a twin.
    // strTable: the mount table to read (tests).
    static CZuError Find(int fd, bool& bTwin, std::string& strWhere, const std::string& strTable = "/proc/self/mountinfo");
    // Whether a seal (or a record) of a file on fd's file system stays for a twin: true with the
    // line that says so (kSealStays and where the twin is), also when whether one is mounted cannot
    // be told (the line then says why).
    static bool KeepsSeal(int fd, std::string& strLine);
    // Whether a file-system type (as the mount table names it) is a network or FUSE file system.
    static bool IsRemoteType(const std::string& strType);

private:
    // Whether the mount is still in the table (read again): one that could not be looked into
    // because it was unmounted meanwhile is no twin.
    static bool IsMounted(const CMountInfoTable::Entry& entry, const std::string& strTable);
};
