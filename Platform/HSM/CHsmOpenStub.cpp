#include "Platform/HSM/CHsmOpenStub.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/CNoLinkPath.h"
#include "Base/CShellWord.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"

CZuError CHsmOpenStub::OpenFolderOf(const std::string& path, auto_handle& folder, std::string& name)
{
    folder.reset();
    name.clear();
    if (path.empty() || path.back() == '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] names no file", path.c_str());
    // A relative path starts at the current folder as the kernel names it (a path without links);
    // "." and ".." are taken by their place in the text, never through a link.
    std::string absolute = path;
    CZuError error = FXPath::MakeAbsolutePath(absolute);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot tell where [%s] is", path.c_str());
    auto_handle way;
    error = CNoLinkPath::OpenParentFolder(absolute, way, name);
    if (FXErrorUtil::IsErrNo(error, ENOENT))
        return Missing(path);
    if (error.IsError())
        return error.Push(FXLOC);
    folder.reset(openat(way.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open the folder of [%s]", path.c_str());
    return CZuError::Success();
}

CZuError CHsmOpenStub::NotARegularFile(const std::string& path, const struct stat& status)
{
    if (S_ISDIR(status.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kUnsupportedType, "[%s] is a folder, not a file", path.c_str());
    if (S_ISLNK(status.st_mode))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kUnsupportedType, "[%s] is a symbolic link", path.c_str());
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kUnsupportedType, "[%s] is not a regular file", path.c_str());
}

CZuError CHsmOpenStub::Missing(const std::string& path)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "[%s] does not exist", path.c_str());
}

namespace
{
const char* const kRunAs = "Run the command as ";
const char* const kMakeIt = "Make the file ";
}  // namespace

std::string CHsmOpenStub::AsOwnerOrRoot(uid_t owner)
{
    // Root owning the file is the one who can; the sentence ends with a full stop either way.
    if (owner == 0)
        return std::string(kRunAs) + "root (the file's owner).";
    const struct passwd* account = getpwuid(owner);
    return std::string(kRunAs) + "the file's owner (" +
           (account && account->pw_name ? std::string(account->pw_name) : "uid " + std::to_string(owner)) + ") or as root.";
}

std::string CHsmOpenStub::AsOwnerMakeIt(const std::string& path, bool bWrite)
{
    return std::string(kMakeIt) + (bWrite ? "writable" : "readable") + " for its owner (chmod u+" + (bWrite ? "w " : "r ") + CShellWord::Quote(path) +
           ") and run the command again.";
}

bool CHsmOpenStub::SplitWhoCan(const std::string& line, std::string& said, std::string& advice)
{
    for (const char* sentence : {kRunAs, kMakeIt})
    {
        const size_t at = line.rfind(std::string(". ") + sentence);
        if (at == std::string::npos)
            continue;
        said = line.substr(0, at);
        advice = line.substr(at + 2);
        return true;
    }
    return false;
}

CZuError CHsmOpenStub::OpenRefused(int folder, const std::string& name, const std::string& path, int errnum, bool bWrite)
{
    if (errnum == ENOENT)
        return Missing(path);
    struct stat named;
    const bool bNamed = fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0;
    // The open follows no link: a link is refused as no regular file is, not as a loop.
    if (errnum == ELOOP && bNamed && S_ISLNK(named.st_mode))
        return NotARegularFile(path, named);
    // A file the user may not open so: who can, or what its owner can do about its mode.
    if (errnum == EACCES && bNamed)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied, "[%s] cannot be %s by the user running the command (%s). %s",
                                       path.c_str(), bWrite ? "written" : "read", strerror(errnum),
                                       (named.st_uid != geteuid() ? AsOwnerOrRoot(named.st_uid) : AsOwnerMakeIt(path, bWrite)).c_str());
    return FXErrorUtil::ErrorErrNo(FXLOC, errnum, "Cannot open [%s]", path.c_str());
}

CZuError CHsmOpenStub::Open(const std::string& path, bool bWrite)
{
    m_path = path;
    CZuError error = OpenFolderOf(path, m_folder, m_name);
    if (error.IsError())
        return error.Push(FXLOC);
    m_file.reset(openat(m_folder.get(), m_name.c_str(),
                        (bWrite ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!m_file.is_valid())
    {
        // A lease that another run holds makes the open fail without waiting.
        if (errno == EWOULDBLOCK)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is being stubbed or recalled by another run; it "
                                           "is left to that run", path.c_str());
        return OpenRefused(m_folder.get(), m_name, path, errno, bWrite);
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
        return NotARegularFile(path, m_status);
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
