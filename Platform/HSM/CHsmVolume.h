#pragma once
#include <sys/stat.h>

#include <string>

// The identity of the file system a file lies on, as the stand-in files a stub's seal under it
// (with the stub's inode): one that stays when the volume is unmounted and attached again on
// another device number.
//
//   "u<hex>"  the file system's UUID (ioctl FS_IOC_GETFSUUID: ext4, xfs, btrfs and others);
//   "f<hex>"  else the file system id statfs gives, when it is not zero;
//   <decimal> else the device number (st_dev), as seals were filed before volumes had an
//             identity: a stub on such a file system is known only while its volume keeps its
//             device number.
class CHsmVolume
{
public:
    // The identity of the file system of the open file with this status. A path descriptor
    // (O_PATH) takes no ioctl: a folder's identity is read through the folder opened again, a
    // file's through nFolder (its folder) when that lies on the file's device; else such a file
    // has the identity of its statfs id.
    static std::string IdentityOf(int fd, const struct stat& status, int nFolder = -1);
    // The same for a file that is not open: through its folder, opened without following a link,
    // when that folder lies on the file's device (else the device number).
    static std::string IdentityOfPath(const std::string& path, const struct stat& status);
    // The identity a file system without one of its own has: the device number.
    static std::string OfDevice(unsigned long long device);
    // Whether a text reads as an identity (letters a-z and digits, at most 40).
    static bool IsIdentity(const std::string& text);
    // Whether the identity is the file system's own (its UUID or its id), not its device number,
    // which the next remount may give to another volume.
    static bool IsOwnIdentity(const std::string& identity);
};
