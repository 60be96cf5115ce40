#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"

// A file's handle on its file system (name_to_handle_at): it names the file whatever names it
// has now, across a rename of the file or of any folder above it and across a remount, and it
// never names a later file that took the file's inode (the file system's handle carries the
// inode's generation). With it the identity of its file system (statfs f_fsid), so that a handle
// is only ever opened on the file system it came from.
//
// A file system that gives no handles (or a file opened where none can be had) has an unknown
// handle: IsKnown() is false, and nothing can be told by it.
struct CArchiveFileHandle
{
    uint64_t ullFileSystem = 0;
    int nType = 0;
    std::string strBytes;

    bool IsKnown() const { return !strBytes.empty(); }

    // The handle of the open file (or folder); unknown when the file system gives none. The
    // error: the file cannot be examined.
    static CZuError Of(int fd, CArchiveFileHandle& handle);

    // Opens the file by its handle (open_by_handle_at, flags as openat's) through a file system
    // mounted at strPath or the nearest folder above it that exists, which must be the file
    // system the handle came from. Success: the file exists (it may have no name left: st_nlink
    // 0). ESTALE: the file is gone from its file system. Any other error: whether it exists
    // cannot be told (the file system is not mounted there, no handles, no privilege to open by
    // handle: CAP_DAC_READ_SEARCH).
    CZuError Open(const std::string& strPath, int nFlags, auto_handle& file) const;
    // Whether an answer of Open says the file is gone.
    static bool IsGone(const CZuError& error);

    // The record field: "<file system, 16 hex digits>.<type>.<handle bytes in hex>", or "-".
    std::string Field() const;
    // The field Field wrote; false when it is not one.
    static bool Parse(const std::string& strField, CArchiveFileHandle& handle);
};
