/*
 * Names the file system behind a descriptor or a path as a short text, falling from the kernel's
 * UUID to the statfs id and then to the device number. IdentityOfPath only finds and opens the
 * file's folder; IdentityOf does the choosing. No call fails outright: whatever cannot be read
 * leads to the next, weaker name.
 */
#include "Platform/HSM/CHsmVolume.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Base/auto_handle.h"

namespace
{
// The kernel's generic UUID request (Linux 6.5); older headers lack it.
struct SFsUuid
{
    uint8_t len;
    uint8_t uuid[16];
};
#ifndef FS_IOC_GETFSUUID
// The request number encodes the structure's size, so SFsUuid must stay at 17 bytes.
#define FS_IOC_GETFSUUID _IOR(0x15, 0, SFsUuid)
#endif

// The longest identity built here is "u" with 32 hex digits, 33 characters.
const size_t kMaxIdentity = 40;

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    char digits[3];
    for (size_t i = 0; i < count; ++i)
    {
        snprintf(digits, sizeof(digits), "%02x", unsigned(bytes[i]));
        text += digits;
    }
    return text;
}

bool IsZero(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
}  // namespace

std::string CHsmVolume::OfDevice(unsigned long long device) { return std::to_string(device); }

bool CHsmVolume::IsIdentity(const std::string& text)
{
    if (text.empty() || text.size() > kMaxIdentity)
        return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// The first letter decides, as a device number is all decimal digits; IsIdentity comes first and
// refuses the empty text, so identity[0] exists.
bool CHsmVolume::IsOwnIdentity(const std::string& identity)
{
    return IsIdentity(identity) && (identity[0] == 'u' || identity[0] == 'f');
}

std::string CHsmVolume::IdentityOf(int fd, const struct stat& status, int nFolder)
{
    // A path descriptor (O_PATH) takes no ioctl: the identity is read through a folder opened
    // again, the folder itself (whatever its name is now) or, for a file, nFolder when it lies on
    // the file's device.
    auto_handle reopened;
    // A failed fcntl gives -1, which has the O_PATH bit set too, hence the separate test for it
    // below.
    const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    struct stat own;
    if (flags != -1 && (flags & O_PATH) && fstat(fd, &own) == 0)
    {
        const int through = S_ISDIR(own.st_mode) ? fd : nFolder;
        struct stat folder;
        if (through >= 0 && fstat(through, &folder) == 0 && folder.st_dev == own.st_dev)
            reopened.reset(openat(through, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
        if (reopened.is_valid())
            fd = reopened.get();
    }
    SFsUuid uuid = {};
    uuid.len = sizeof(uuid.uuid);
    // An all-zero UUID counts as none, and the length check keeps Hex inside the array.
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFSUUID, &uuid) == 0 && uuid.len > 0 && uuid.len <= sizeof(uuid.uuid) &&
        !IsZero(uuid.uuid, uuid.len))
        return "u" + Hex(uuid.uuid, uuid.len);
    struct statfs fs;
    if (fd >= 0 && fstatfs(fd, &fs) == 0)
    {
        uint8_t id[sizeof(fs.f_fsid)];
        memcpy(id, &fs.f_fsid, sizeof(id));
        if (!IsZero(id, sizeof(id)))
            return "f" + Hex(id, sizeof(id));
    }
    return OfDevice((unsigned long long)status.st_dev);
}

std::string CHsmVolume::IdentityOfPath(const std::string& path, const struct stat& status)
{
    const size_t slash = path.rfind('/');
    // "a" gives ".", "/a" gives "/", "/data/a" gives "/data".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    auto_handle fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    // A path that is itself a mount point has its folder on another device, whose identity would
    // be the wrong one.
    if (!fd.is_valid() || fstat(fd.get(), &opened) != 0 || opened.st_dev != status.st_dev)
        return OfDevice((unsigned long long)status.st_dev);
    return IdentityOf(fd.get(), status);
}
