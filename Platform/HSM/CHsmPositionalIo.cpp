/*
 * Loops over pread and pwrite, which leave the descriptor's file position alone, so callers keep
 * their own running offset.
 */
#include "Platform/HSM/CHsmPositionalIo.h"

#include <unistd.h>

#include <cerrno>

#include "Base/FXErrorUtil.h"

CZuError CHsmPositionalIo::ReadAt(int fd, char* buffer, size_t size, off_t offset, size_t& got, const std::string& path)
{
    got = 0;
    while (got < size)
    {
        // If 4096 of 65536 bytes arrive first, the next pass asks for 61440 at offset + 4096.
        const ssize_t n = pread(fd, buffer + got, size - got, offset + off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read [%s]", path.c_str());
        // End of file still returns success; Fill ends its copy when got is 0.
        if (n == 0)
            break;
        got += size_t(n);
    }
    return CZuError::Success();
}

CZuError CHsmPositionalIo::WriteAt(int fd, const void* data, size_t size, off_t offset, const std::string& path)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes written by earlier passes stay in the file.
        if (n < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot write [%s]", path.c_str());
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return CZuError::Success();
}
