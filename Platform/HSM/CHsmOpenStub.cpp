#include "Platform/HSM/CHsmOpenStub.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"

CZuError CHsmOpenStub::Open(const std::string& path, bool bWrite)
{
    m_path = path;
    std::string folder;
    CZuError error = FXPath::SplitParentPath(path, folder, m_name);
    if (error.IsError())
        return error.Push(FXLOC);
    if (m_name.empty() || path.back() == '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] names no file", path.c_str());
    if (folder.empty())
        folder = ".";
    m_folder.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open the folder of [%s]", path.c_str());
    m_file.reset(openat(m_folder.get(), m_name.c_str(),
                        (bWrite ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!m_file.is_valid())
    {
        // A lease that another run holds makes the open fail without waiting.
        if (errno == EWOULDBLOCK)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is being stubbed or recalled by another run; it "
                                           "is left to that run", path.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open [%s]", path.c_str());
    }
    // Reading the data (to copy it, or to tell a stub) leaves the access time where the file's
    // owner may ask for that; the times a stub keeps are set anyway.
    const int flags = fcntl(m_file.get(), F_GETFL);
    if (flags >= 0)
        fcntl(m_file.get(), F_SETFL, flags | O_NOATIME);
    error = Refresh();
    if (error.IsError())
        return error.Push(FXLOC);
    if (!S_ISREG(m_status.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] is not a regular file", path.c_str());
    if (flock(m_file.get(), LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EWOULDBLOCK)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is being stubbed or recalled by another run; it "
                                           "is left to that run", path.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot lock [%s]", path.c_str());
    }
    error = Refresh();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CHsmOpenStub::Refresh()
{
    if (fstat(m_file.get(), &m_status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot examine [%s]", m_path.c_str());
    return CZuError::Success();
}

bool CHsmOpenStub::StillNamed() const
{
    struct stat named;
    return fstatat(m_folder.get(), m_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == m_status.st_dev &&
           named.st_ino == m_status.st_ino;
}
