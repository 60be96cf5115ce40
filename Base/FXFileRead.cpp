#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <string>
#include <vector>

#include "Base/CRootFileAccess.h"
#include "Base/CTrustedPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"

// The one way the agent opens the files it reads (settings, fixtures, rule documents, job files,
// test-kind fixtures) and the files it appends to (log, journal): never through a symbolic link
// in the file's place, never waiting on a FIFO, regular files only, and never more than the cap
// of its kind.

namespace
{
const char* TypeName(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return nullptr;
}

CZuError OpenError(const FXCodeLocation& location, int error, const std::string& path, const char* action)
{
    if (error == ENOENT)
        return FXErrorUtil::ErrorWin32(location, FXWin32::kFileNotFound, "File [%s] does not exist", path.c_str());
    if (error == ELOOP)
        return FXErrorUtil::ErrorErrNo(location, ELOOP, "[%s] is a symbolic link; it is not followed", path.c_str());
    if (error == EISDIR)
        return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidData, "[%s] is a folder, not a regular file", path.c_str());
    if (error == ENXIO)
        // A FIFO opened for writing without a reader.
        return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidData, "[%s] is a FIFO, not a regular file", path.c_str());
    return FXErrorUtil::ErrorErrNo(location, error, "Cannot open [%s] for %s: %s", path.c_str(), action, strerror(error))
        .Advise(std::strcmp(action, "reading") == 0 ? EAdvice::eItemRead : EAdvice::eItemWritten, {path});
}

CZuError CheckRegular(const FXCodeLocation& location, int fd, const std::string& path, struct stat& status)
{
    if (fstat(fd, &status) != 0)
        return FXErrorUtil::ErrorErrNo(location, errno, "Cannot examine [%s]: %s", path.c_str(), strerror(errno))
            .Advise(EAdvice::eItemRead, {path});
    if (!S_ISREG(status.st_mode))
    {
        if (const char* type = TypeName(status.st_mode))
            return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidData, "[%s] is %s, not a regular file", path.c_str(), type);
        return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidData, "[%s] is not a regular file", path.c_str());
    }
    return CZuError::Success();
}

const int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Opens an absolute path folder by folder from the root, each folder on its descriptor without
// following a link (O_PATH: searching a folder needs no right to list it), then the file itself
// as every read does. A link anywhere on the path is ELOOP, an empty, "." or ".." name EINVAL, a
// name on the path that is not a folder ENOTDIR; -1 with errno set, as open(2).
int OpenWithoutLinkOnPath(const std::string& path)
{
    std::vector<std::string> names;
    for (size_t start = 1; path.size() > 1 && path[0] == '/';)
    {
        const size_t slash = path.find('/', start);
        names.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    for (const std::string& name : names)
        if (name.empty() || name == "." || name == "..")
            names.clear();
    if (names.empty())
    {
        errno = EINVAL;
        return -1;
    }
    auto_handle folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (size_t n = 0; n + 1 < names.size(); ++n)
    {
        if (!folder.is_valid())
            return -1;
        auto_handle next(openat(folder.get(), names[n].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.is_valid())
            return -1;
        struct stat status;
        if (fstat(next.get(), &status) != 0)
            return -1;
        if (!S_ISDIR(status.st_mode))
        {
            errno = S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
            return -1;
        }
        folder.reset(next.release());
    }
    return folder.is_valid() ? openat(folder.get(), names.back().c_str(), kReadFlags) : -1;
}

CZuError OpenCapped(const std::string& path, size_t maxBytes, const char* kindName, auto_handle& fd,
                    struct stat& status, bool bAgentFile = true, bool bNoLinkOnPath = false)
{
    // The agent's own files are reached as root; the content keeps the scan's identity.
    CRootFileAccess rootAccess(bAgentFile);
    fd.reset(bNoLinkOnPath ? OpenWithoutLinkOnPath(path) : open(path.c_str(), kReadFlags));
    if (!fd.is_valid() && bNoLinkOnPath && errno == EINVAL)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "[%s] is not an absolute and canonical path", path.c_str());
    if (!fd.is_valid() && bNoLinkOnPath && errno == ELOOP)
        return FXErrorUtil::ErrorErrNo(FXLOC, ELOOP, "[%s] is a symbolic link or has one on its path; links are not followed",
                                       path.c_str());
    if (!fd.is_valid())
        return OpenError(FXLOC, errno, path, "reading");
    CZuError error = CheckRegular(FXLOC, fd.get(), path, status);
    if (!error.IsError() && uint64_t(status.st_size) > maxBytes)
        error = FXErrorUtil::ErrorErrNo(FXLOC, EFBIG, "[%s] has %llu bytes, more than the %zu bytes allowed for a %s",
                                        path.c_str(), (unsigned long long)status.st_size, maxBytes, kindName);
    if (error.IsError())
        fd.reset();
    return error;
}

// Reads what is left of the file, failing when it grew past the cap since it was examined.
CZuError ReadCapped(const std::string& path, std::string& text, size_t maxBytes, const char* kindName)
{
    auto_handle fd;
    struct stat status;
    CZuError error = OpenCapped(path, maxBytes, kindName, fd, status);
    if (error.IsError())
        return error;
    std::string content;
    content.reserve(size_t(status.st_size));
    error = FXFile::ReadOpenFile(fd.get(), content, maxBytes);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read [%s] as a %s", path.c_str(), kindName);
    text.swap(content);
    return CZuError::Success();
}
} // namespace

// How often a settings file or fixture replaced just after it was opened is opened again.
constexpr int kMaxReopensOfReplaced = 8;

size_t FXFile::MaxBytes(EReadKind kind)
{
    switch (kind)
    {
    case eReadSettings: return kMaxSettingsBytes;
    case eReadFixture: return kMaxFixtureBytes;
    case eReadRules: return kMaxRulesBytes;
    case eReadJobFile: return kMaxJobFileBytes;
    case eReadTestKind: return kMaxTestKindBytes;
    case eReadPassword: return kMaxPasswordBytes;
    case eReadCollectFile:
    case eReadContent:
    case eReadListedFile: return kMaxCollectFileBytes;
    case eReadSmallFile: break;
    }
    return kMaxSmallFileBytes;
}

const char* FXFile::KindName(EReadKind kind)
{
    switch (kind)
    {
    case eReadSettings: return "settings file";
    case eReadFixture: return "file of the agent";
    case eReadRules: return "rule document";
    case eReadJobFile: return "job file";
    case eReadTestKind: return "test-kind file";
    case eReadPassword: return "password";
    case eReadCollectFile: return "collect file";
    case eReadContent:
    case eReadListedFile: return "file";
    case eReadSmallFile: break;
    }
    return "file";
}

CZuError FXFile::OpenForReading(const std::string& path, EReadKind kind, auto_handle& fd, struct stat& status)
{
    const bool bContent = kind == eReadContent || kind == eReadListedFile;
    CZuError error = OpenCapped(path, MaxBytes(kind), KindName(kind), fd, status, !bContent, kind == eReadListedFile);
    if (error.IsError() || (kind != eReadSettings && kind != eReadFixture))
        return error;
    // A file with no name left was replaced under its name after it was opened (the programs of
    // the agent write these files whole and rename them into place): the one now under the name
    // is read instead, a few times at most.
    for (int nReplaced = 0; status.st_nlink == 0 && nReplaced < kMaxReopensOfReplaced; ++nReplaced)
    {
        fd.reset();
        error = OpenCapped(path, MaxBytes(kind), KindName(kind), fd, status, true, false);
        if (error.IsError())
            return error;
    }
    // The agent's settings and what its servers left in its home say what a job protects and how:
    // a file someone else could have written, or one in a folder someone else can change, is not
    // read.
    std::string reason, refused;
    error = CTrustedPath::RefuseUntrustedFile(FXLOC, std::string("The ") + KindName(kind), path, status,
                                              CTrustedPath::eConfiguration);
    if (!error.IsError() && !CTrustedPath::CheckParentOf(path, reason, &refused))
    {
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                        "The %s [%s] is in a folder an account other than the agent's can change (%s), "
                                        "so it is not read",
                                        KindName(kind), path.c_str(), reason.c_str());
        if (!refused.empty())
            error.Advise(EAdvice::eFolderUntrusted, {refused});
    }
    if (error.IsError())
        fd.reset();
    return error;
}

CZuError FXFile::OpenForAppend(const std::string& path, auto_handle& fd)
{
    CRootFileAccess rootAccess;
    fd.reset(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0640));
    if (!fd.is_valid())
        return OpenError(FXLOC, errno, path, "writing");
    struct stat status;
    CZuError error = CheckRegular(FXLOC, fd.get(), path, status);
    if (error.IsError())
    {
        fd.reset();
        return error;
    }
    // Writes to a regular file may block as usual.
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return CZuError::Success();
}

CZuError FXFile::LockExclusive(const std::string& lockPath, auto_handle& fd)
{
    CRootFileAccess rootAccess;
    CZuError error = OpenForAppend(lockPath, fd);
    if (error.IsError())
        return error.Push(FXLOC);
    while (flock(fd.get(), LOCK_EX) != 0)
    {
        if (errno != EINTR)
        {
            const int err = errno;
            fd.reset();
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot lock [%s]", lockPath.c_str()).Advise(EAdvice::eItemWritten, {lockPath});
        }
    }
    return CZuError::Success();
}

CZuError FXFile::ReadOpenFile(int fd, std::string& text, size_t maxBytes)
{
    const size_t before = text.size();
    char buffer[16384];
    size_t taken = 0;
    for (;;)
    {
        // One byte past the cap tells a file that is too large from one that fits exactly.
        // (Without a cap, maxBytes - taken + 1 would wrap to nothing.)
        const size_t left = maxBytes - taken;
        const size_t want = left >= sizeof(buffer) ? sizeof(buffer) : left + 1;
        ssize_t n = read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const int error = errno;
            text.resize(before);
            return FXErrorUtil::ErrorErrNo(FXLOC, error, "read failed: %s", strerror(error));
        }
        if (n == 0)
            break;
        if (size_t(n) > maxBytes - taken)
        {
            text.resize(before);
            return FXErrorUtil::ErrorErrNo(FXLOC, EFBIG, "more than the %zu bytes allowed", maxBytes);
        }
        text.append(buffer, size_t(n));
        taken += size_t(n);
    }
    return CZuError::Success();
}

CZuError FXFile::ReadWholeFile(const std::string& path, std::string& text, EReadKind kind)
{
    auto_handle fd;
    struct stat status;
    CZuError error = OpenForReading(path, kind, fd, status);
    if (error.IsError())
        return error;
    std::string content;
    content.reserve(size_t(status.st_size));
    error = ReadOpenFile(fd.get(), content, MaxBytes(kind));
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read [%s] as a %s", path.c_str(), KindName(kind));
    text.swap(content);
    return CZuError::Success();
}

CZuError FXFile::ReadWholeFile(const std::string& path, std::string& text, size_t maxBytes)
{
    return ReadCapped(path, text, maxBytes, KindName(eReadSmallFile));
}

CZuError FXFile::ReadLine(std::istream& in, std::string& line, EReadKind kind)
{
    const size_t maxBytes = MaxBytes(kind);
    std::string out;
    std::streambuf* buffer = in.rdbuf();
    if (!buffer)
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "No input to read a %s from", KindName(kind));
    for (;;)
    {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof() || c == '\n')
            break;
        if (out.size() >= maxBytes)
        {
            std::fill(out.begin(), out.end(), '\0');
            return FXErrorUtil::ErrorErrNo(FXLOC, EFBIG, "The %s is longer than the %zu bytes allowed", KindName(kind),
                                           maxBytes);
        }
        out.push_back(char(c));
    }
    line.swap(out);
    std::fill(out.begin(), out.end(), '\0');
    return CZuError::Success();
}
