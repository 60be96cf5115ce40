#include "Scan/Brindle/CArchiveFileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Platform/HSM/CHsmVolume.h"

namespace
{
uint64_t FileSystemOf(const struct statfs& status)
{
    uint32_t parts[2];
    static_assert(sizeof(parts) == sizeof(status.f_fsid), "f_fsid is two 32-bit words");
    memcpy(parts, &status.f_fsid, sizeof(parts));
    return (uint64_t(parts[0]) << 32) | parts[1];
}

// Whether a text is the f_fsid form's file system: 16 hex digits (no volume identity has that
// form: "u" and "f" ones are longer, a device number in decimal is shorter).
bool IsFileSystemForm(const std::string& strText)
{
    if (strText.size() != 16)
        return false;
    for (char c : strText)
        if (FXString::HexDigitValue(c) < 0)
            return false;
    return true;
}

}  // namespace

bool CArchiveFileHandle::SameFileSystem(const CArchiveFileHandle& other) const
{
    if (!strVolume.empty() && !other.strVolume.empty())
        return strVolume == other.strVolume;
    return bFileSystem && other.bFileSystem && ullFileSystem == other.ullFileSystem;
}

CZuError CArchiveFileHandle::Of(int fd, CArchiveFileHandle& handle, int nFolder)
{
    handle = CArchiveFileHandle();
    CZuError error = CHsmFileHandle::Of(fd, handle.file);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!handle.file.IsKnown())
        return CZuError::Success();
    struct statfs status;
    if (fstatfs(fd, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fstatfs failed");
    struct stat file;
    if (fstat(fd, &file) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fstat failed");
    handle.ullFileSystem = FileSystemOf(status);
    handle.bFileSystem = true;
    handle.strVolume = CHsmVolume::IdentityOf(fd, file, nFolder);
    if (IsFileSystemForm(handle.strVolume))
        handle.strVolume.clear();
    return CZuError::Success();
}

CZuError CArchiveFileHandle::Open(const std::string& strPath, int nFlags, auto_handle& opened) const
{
    opened.reset();
    if (!IsKnown())
        return FXErrorUtil::ErrorErrNo(FXLOC, EOPNOTSUPP, "No handle of [%s] is known", strPath.c_str());
    // The nearest folder that exists at or above the path (opened for reading: a path descriptor
    // names no file system to open_by_handle_at): only its file system matters.
    auto_handle mount;
    std::string strNear = strPath;
    while (!mount.is_valid())
    {
        mount.reset(open(strNear.empty() ? "/" : strNear.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        if (mount.is_valid() || strNear.empty())
            break;
        const size_t nSlash = strNear.rfind('/');
        strNear = nSlash == std::string::npos ? std::string() : strNear.substr(0, nSlash);
    }
    struct statfs status;
    if (!mount.is_valid() || fstatfs(mount.get(), &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The file system of [%s] cannot be examined", strPath.c_str());
    struct stat mounted;
    if (fstat(mount.get(), &mounted) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The file system of [%s] cannot be examined", strPath.c_str());
    CArchiveFileHandle there;
    there.ullFileSystem = FileSystemOf(status);
    there.bFileSystem = true;
    there.strVolume = CHsmVolume::IdentityOf(mount.get(), mounted);
    if (!SameFileSystem(there))
        return FXErrorUtil::ErrorErrNo(FXLOC, ENODEV, "The file system of [%s] is not mounted where it was", strPath.c_str());
    CZuError error = file.OpenOn(mount.get(), nFlags, opened);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] cannot be opened by its handle", strPath.c_str());
    return CZuError::Success();
}

bool CArchiveFileHandle::IsGone(const CZuError& error) { return FXErrorUtil::IsErrNo(error, ESTALE); }

std::string CArchiveFileHandle::Field() const
{
    if (!IsKnown())
        return "-";
    char head[24];
    snprintf(head, sizeof(head), "%016llx", (unsigned long long)ullFileSystem);
    return (strVolume.empty() ? std::string(head) : strVolume) + "." + file.Text();
}

bool CArchiveFileHandle::Parse(const std::string& strField, CArchiveFileHandle& handle)
{
    handle = CArchiveFileHandle();
    if (strField == "-")
        return true;
    const size_t nFirst = strField.find('.');
    const size_t nSecond = nFirst == std::string::npos ? nFirst : strField.find('.', nFirst + 1);
    if (nFirst == std::string::npos || nSecond == std::string::npos)
        return false;
    const std::string strVolumePart = strField.substr(0, nFirst);
    const bool bFileSystemForm = IsFileSystemForm(strVolumePart);
    if (!bFileSystemForm && (!CHsmVolume::IsIdentity(strVolumePart)))
        return false;
    if (!CHsmFileHandle::Parse(strField.substr(nFirst + 1), handle.file))
        return false;
    if (bFileSystemForm)
    {
        for (size_t n = 0; n < 16; ++n)
            handle.ullFileSystem = (handle.ullFileSystem << 4) | uint64_t(FXString::HexDigitValue(strField[n]));
        handle.bFileSystem = true;
    }
    else
        handle.strVolume = strVolumePart;
    return true;
}
