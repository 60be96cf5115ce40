/*
 * Thin wrappers over the POSIX calls that answer a null pointer with EINVAL before the system sees
 * it. Otherwise errno is what the system call left.
 */
#include "Base/TempFsUTF.h"

#include <unistd.h>

#include <cerrno>

int TempFsUTF::lstat_utf(const char* path, statBuffer_t* buffer)
{
    if (!path || !buffer)
    {
        errno = EINVAL;
        return -1;
    }
    return lstat(path, buffer) == 0 ? 0 : -1;
}

int TempFsUTF::stat_utf(const char* path, statBuffer_t* buffer)
{
    if (!path || !buffer)
    {
        errno = EINVAL;
        return -1;
    }
    return stat(path, buffer) == 0 ? 0 : -1;
}

int TempFsUTF::access_utf(const char* path, int mode)
{
    if (!path)
    {
        errno = EINVAL;
        return -1;
    }
    // access judges by the real user id, not the effective one.
    return access(path, mode) == 0 ? 0 : -1;
}

int TempFsUTF::unlink_utf(const char* path)
{
    if (!path)
    {
        errno = EINVAL;
        return -1;
    }
    // A final symbolic link is itself removed, not its target.
    return unlink(path) == 0 ? 0 : -1;
}

int TempFsUTF::chmod_utf(const char* path, mode_t mode)
{
    if (!path)
    {
        errno = EINVAL;
        return -1;
    }
    return chmod(path, mode) == 0 ? 0 : -1;
}
