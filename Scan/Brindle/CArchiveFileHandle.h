#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmFileHandle.h"


// A file's handle on its file system (name_to_handle_at): it names the file whatever names it
// has now, across a rename of the file or of any folder above it and across a remount, and it
// never names a later file that took the file's inode (the file system's handle carries the
// inode's generation). With it the identity of its file system (CHsmVolume: "u" and its UUID, else
// "f" and its statfs id, else its device number), so that a handle is only ever opened on the file
// system it came from. Fields written by earlier versions name the file system by its statfs
// f_fsid (16 hex digits): they still read, and are compared by f_fsid.
//
// A file system that gives no handles (or a file opened where none can be had) has an unknown
// handle: IsKnown() is false, and nothing can be told by it.
struct CArchiveFileHandle
{
    std::string strVolume;       // CHsmVolume's identity; empty in a field of the f_fsid form
    uint64_t ullFileSystem = 0;  // statfs f_fsid, when bFileSystem
    bool bFileSystem = false;
    CHsmFileHandle file;         // the handle itself (CHsmFileHandle takes it)

    bool IsKnown() const { return file.IsKnown(); }

    // The handle of the open file (or folder); unknown when the file system gives none. The
    // error: the file cannot be examined.
    // nFolder: the file's folder, through which CHsmVolume reads the volume of a path descriptor.
    static CZuError Of(int fd, CArchiveFileHandle& handle, int nFolder = -1);
    // Whether two handles came from one file system: by their volumes where both have one, else
    // by their f_fsid where both have one.
    bool SameFileSystem(const CArchiveFileHandle& other) const;

    // Opens the file by its handle (open_by_handle_at, flags as openat's) through a file system
    // mounted at strPath or the nearest folder above it that exists, which must be the file
    // system the handle came from. Success: the file exists (it may have no name left: st_nlink
    // 0). ESTALE: the file is gone from its file system. Any other error: whether it exists
    // cannot be told (the file system is not mounted there, no handles, no privilege to open by
    // handle: CAP_DAC_READ_SEARCH).
    CZuError Open(const std::string& strPath, int nFlags, auto_handle& opened) const;
    // Whether an answer of Open says the file is gone.
    static bool IsGone(const CZuError& error);

    // The record field: "<volume>.<type>.<handle bytes in hex>", or "-"; a handle without a volume
    // is written in the f_fsid form "<16 hex digits>.<type>.<handle bytes in hex>".
    std::string Field() const;
    // The field Field wrote (either form); false when it is not one.
    static bool Parse(const std::string& strField, CArchiveFileHandle& handle);
};
