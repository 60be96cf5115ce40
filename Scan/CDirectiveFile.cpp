#include "Scan/CDirectiveFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"

const size_t CDirectiveFile::kMaxBytes = size_t(256) << 20;

namespace
{
CZuError OpenChecked(const std::string& strPath, auto_handle& fd)
{
    struct stat status = {};
    CZuError error = FXFile::OpenForReading(strPath, FXFile::eReadCollectFile, fd, status);
    if (error.IsError())
    {
        LOG(-1, "Directive file [%s] is refused: %s", strPath.c_str(), error.AsString(eErrorOutputText).c_str());
        return error.Push(FXLOC, "Directive file [%s] is refused", strPath.c_str());
    }
    const char* reason = nullptr;
    if (status.st_uid != geteuid() && status.st_uid != 0)
        reason = "it is owned by another user";
    else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        reason = "it is writable by its group or by others";
    if (reason)
    {
        LOG(-1, "Directive file [%s] is refused: %s (owner %u, mode %04o)", strPath.c_str(), reason,
            unsigned(status.st_uid), unsigned(status.st_mode & 07777));
        return FXErrorUtil::ErrorWin32(FXLOC, 5, "Directive file [%s] is refused: %s", strPath.c_str(), reason);
    }
    return CZuError::Success();
}
} // namespace

CZuError CDirectiveFile::Check(const std::string& strPath)
{
    auto_handle fd;
    return OpenChecked(strPath, fd);
}

CZuError CDirectiveFile::Read(const std::string& strPath, std::string& strText)
{
    auto_handle fd;
    CZuError error = OpenChecked(strPath, fd);
    if (error.IsError())
        return error;
    std::string text;
    error = FXFile::ReadOpenFile(fd.get(), text, kMaxBytes);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read the directive file [%s]", strPath.c_str());
    strText.swap(text);
    return CZuError::Success();
}
