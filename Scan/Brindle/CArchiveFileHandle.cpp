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
// Handles are at most this long (MAX_HANDLE_SZ).
const size_t kMaxHandleBytes = 128;

// Room for a handle of any length.
struct SHandleBuffer
{
    alignas(struct file_handle) unsigned char raw[sizeof(struct file_handle) + kMaxHandleBytes];
    struct file_handle& Head() { return *reinterpret_cast<struct file_handle*>(raw); }
};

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

// The volume of the open file or folder with this status (CHsmVolume), read through a descriptor
// that takes the file system's ioctl: fd itself, or for a path descriptor the folder opened again
// (nFolder for a file, when it lies on the file's device); empty when none can be had.
std::string VolumeOf(int fd, const struct stat& status, int nFolder)
{
    const int nFlags = fcntl(fd, F_GETFL);
    if (nFlags >= 0 && !(nFlags & O_PATH))
        return CHsmVolume::IdentityOf(fd, status);
    const int nThrough = S_ISDIR(status.st_mode) ? fd : nFolder;
    struct stat folder;
    if (nThrough < 0 || fstat(nThrough, &folder) != 0 || folder.st_dev != status.st_dev)
        return std::string();
    auto_handle again(openat(nThrough, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!again.is_valid())
        return std::string();
    return CHsmVolume::IdentityOf(again.get(), status);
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
    SHandleBuffer buffer;
    memset(&buffer, 0, sizeof(buffer));
    buffer.Head().handle_bytes = kMaxHandleBytes;
    int nMount = 0;
    if (name_to_handle_at(fd, "", &buffer.Head(), &nMount, AT_EMPTY_PATH) != 0)
    {
        if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EOVERFLOW)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "name_to_handle_at failed");
    }
    struct statfs status;
    if (fstatfs(fd, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fstatfs failed");
    struct stat file;
    if (fstat(fd, &file) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fstat failed");
    handle.ullFileSystem = FileSystemOf(status);
    handle.bFileSystem = true;
    handle.strVolume = VolumeOf(fd, file, nFolder);
    if (IsFileSystemForm(handle.strVolume))
        handle.strVolume.clear();
    handle.nType = buffer.Head().handle_type;
    handle.strBytes.assign(reinterpret_cast<const char*>(buffer.Head().f_handle), buffer.Head().handle_bytes);
    return CZuError::Success();
}

CZuError CArchiveFileHandle::Open(const std::string& strPath, int nFlags, auto_handle& file) const
{
    file.reset();
    if (!IsKnown() || strBytes.size() > kMaxHandleBytes)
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
    SHandleBuffer buffer;
    memset(&buffer, 0, sizeof(buffer));
    buffer.Head().handle_bytes = (unsigned int)strBytes.size();
    buffer.Head().handle_type = nType;
    memcpy(buffer.Head().f_handle, strBytes.data(), strBytes.size());
    file.reset(open_by_handle_at(mount.get(), &buffer.Head(), nFlags | O_CLOEXEC));
    if (!file.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] cannot be opened by its handle", strPath.c_str());
    return CZuError::Success();
}

bool CArchiveFileHandle::IsGone(const CZuError& error) { return FXErrorUtil::IsErrNo(error, ESTALE); }

std::string CArchiveFileHandle::Field() const
{
    if (!IsKnown())
        return "-";
    char head[48];
    if (strVolume.empty())
        snprintf(head, sizeof(head), "%016llx.%d.", (unsigned long long)ullFileSystem, nType);
    else
        snprintf(head, sizeof(head), ".%d.", nType);
    std::string strField = strVolume + head;
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned char c : strBytes)
    {
        strField += kDigits[c >> 4];
        strField += kDigits[c & 15];
    }
    return strField;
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
    const std::string strType = strField.substr(nFirst + 1, nSecond - nFirst - 1);
    const std::string strHex = strField.substr(nSecond + 1);
    if (strType.empty() || strType.size() > 9 || strType.find_first_not_of("0123456789") != std::string::npos || strHex.empty() ||
        strHex.size() % 2 != 0 || strHex.size() / 2 > kMaxHandleBytes)
        return false;
    if (bFileSystemForm)
    {
        for (size_t n = 0; n < 16; ++n)
            handle.ullFileSystem = (handle.ullFileSystem << 4) | uint64_t(FXString::HexDigitValue(strField[n]));
        handle.bFileSystem = true;
    }
    else
        handle.strVolume = strVolumePart;
    handle.nType = atoi(strType.c_str());
    for (size_t n = 0; n < strHex.size(); n += 2)
    {
        const int nHigh = FXString::HexDigitValue(strHex[n]);
        const int nLow = FXString::HexDigitValue(strHex[n + 1]);
        if (nHigh < 0 || nLow < 0)
            return false;
        handle.strBytes += char((nHigh << 4) | nLow);
    }
    return true;
}
