#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// Who a file is, as far as a removal must tell it from any other file that may later have its
// name or even its inode: device, inode, size, modification and change time (nanoseconds), and
// its birth time where the file system gives one (statx; bBirth says whether it did).
//
// The same file (IsSameFile): where both sides know the birth time, device, inode and birth time
// are equal (a file that takes a freed inode is born later; a birth time cannot be set from user
// space), whatever happened to the file's data or attributes since. Without a birth time every
// recorded part must be equal: a new file in a freed inode has a change time of its own, and a
// change time cannot be set back either (a file changed since then counts as another file).
// A record written before this identity had more than device and inode (bOnlyInode) matches by
// those two alone.
struct CArchiveFileIdentity
{
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t ullSize = 0;
    struct timespec mtime = {0, 0};
    struct timespec ctime = {0, 0};
    bool bBirth = false;
    struct timespec btime = {0, 0};
    bool bOnlyInode = false;
    // The file's type and permissions as read (not recorded).
    mode_t mode = 0;

    // The identity of the file nFolder/strName (no link followed; strName empty: nFolder itself),
    // with its birth time when the file system keeps one. Errno of statx.
    static CZuError Of(int nFolder, const std::string& strName, CArchiveFileIdentity& identity);
    // The identity a scan's status gives (no birth time).
    static CArchiveFileIdentity FromStatus(const struct stat& status);

    // Whether the status (of the scan) shows this file unchanged: device, inode, size,
    // modification and change time.
    bool MatchesStatus(const struct stat& status) const;
    // Whether `now` is this file with nothing changed: every part equal, the birth time included.
    // bMovedByUs: the removal itself renamed the file since, which moved its change time; every
    // other part must still be equal.
    bool IsUnchanged(const CArchiveFileIdentity& now, bool bMovedByUs = false) const;
    // Whether `now` is this same file (see above). bMovedByUs: the removal itself renamed the file,
    // which moved its change time, so that without a birth time the change time is not compared.
    bool IsSameFile(const CArchiveFileIdentity& now, bool bMovedByUs = false) const;

    // The record fields, "|"-separated: "<dev>|<ino>|<size>|<mtime>|<ctime>|<btime>", times as
    // "<seconds>.<nanoseconds, 9 digits>", a birth time that is not known as "-".
    std::string Fields() const;
    // The six fields Fields wrote; false when one is not one.
    static bool Parse(const std::string* pFields, CArchiveFileIdentity& identity);
    static const size_t kFieldCount = 6;
};
