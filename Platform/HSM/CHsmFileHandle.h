#pragma once
#include <cstddef>
#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"

// A file's handle on its file system (name_to_handle_at through an open descriptor): it names the
// file whatever names it has, and on file systems that keep an inode generation (ext4, xfs,
// btrfs, ...) never a later file that took the file's inode number. It says nothing of which file
// system it came from: the caller keeps that beside it.
//
// A file system that gives no handles leaves the handle unknown (IsKnown() false).
struct CHsmFileHandle
{
    // Handles are at most this long (MAX_HANDLE_SZ).
    static const size_t kMaxBytes = 128;

    int nType = 0;
    std::string strBytes;

    bool IsKnown() const { return !strBytes.empty(); }
    bool operator==(const CHsmFileHandle& other) const { return nType == other.nType && strBytes == other.strBytes; }
    bool operator!=(const CHsmFileHandle& other) const { return !(*this == other); }
    // Whether two handles of one file system name the same file: the same handle, or the same
    // inode and generation in the kernel's generic forms (a 32-bit or 64-bit inode number with a
    // 32-bit generation, the parent's left out), which one file system gives in either form for
    // one file by how it is mounted (XFS with or without inode32). The caller knows the two came
    // from one file system.
    bool SameFile(const CHsmFileHandle& other) const;

    // The handle of the open file or folder (any descriptor, O_PATH included); unknown when its
    // file system gives none (EOPNOTSUPP, ENOSYS) or the handle is longer than kMaxBytes. The
    // error: the file cannot be examined.
    static CZuError Of(int fd, CHsmFileHandle& handle);
    // Opens the file by the handle (open_by_handle_at, flags as openat's) on the file system of
    // nMount. The error carries open_by_handle_at's errno (ESTALE: the file is gone).
    CZuError OpenOn(int nMount, int nFlags, auto_handle& file) const;

    // "<type>.<handle bytes in hex>"; empty for an unknown handle.
    std::string Text() const;
    // The text Text wrote; false when it is not one.
    static bool Parse(const std::string& strText, CHsmFileHandle& handle);
};
