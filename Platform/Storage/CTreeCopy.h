#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// Copies one folder tree as a snapshot of it: every file's data is copied (shared copy-on-write
// where the file system can clone it, otherwise read and written), so a later write in place to
// the live tree never shows in the copy. Links are made again as links and never followed; the
// copy does not cross into another file system than dev; special files are left out. Modes, times
// and (as root) owners are kept. New files and folders are created 0600 / 0700 before their mode
// is set, so nothing is ever readable by others half-written.
class CTreeCopy
{
public:
    // dev: the file system the copy stays on; ullMaxBytes: the most file data it copies.
    CTreeCopy(dev_t device, uint64_t ullMaxBytes) : m_device(device), m_ullMaxBytes(ullMaxBytes) {}

    // Copies from (a folder, file or link) to the new path to; false with the reason when it fails
    // (the part copied so far is left for the caller to remove).
    bool Copy(const std::string& from, const std::string& to, std::string& reason);
    // The error of the last Copy that failed, in `text` (its reason as the caller words it): the
    // system's answer with the item it was given for (EAdvice eItemRead, eItemWritten), or Win32
    // 1627 for a tree too large.
    CZuError Failure(const FXCodeLocation& location, const std::string& text) const;

private:
    // The reason "<what>: <the system's answer>" of a step on `item` that failed (read, or made
    // and written), kept for Failure; answers false.
    bool Fail(const std::string& what, const std::string& item, bool bWritten, std::string& reason);

    bool CopyFolder(const std::string& from, const std::string& to, const struct stat& status, std::string& reason);
    bool CopyFile(const std::string& from, const std::string& to, const struct stat& status, std::string& reason);
    bool CopyLink(const std::string& from, const std::string& to, const struct stat& status, std::string& reason);

    dev_t m_device;
    uint64_t m_ullMaxBytes;
    uint64_t m_ullBytes = 0;
    int m_nAnswer = 0;
    std::string m_strItem;
    bool m_bItemWritten = false;
};
