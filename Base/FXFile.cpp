/*
 * Creates, lists, deletes, moves, copies and opens files through POSIX calls, and turns their
 * errno values into CZuError results. The functions that make system calls first construct a
 * CRootFileAccess that lives until they return; the helpers in the unnamed namespace construct
 * none and run under their caller's. Wildcard deletion goes through GetMatchingFiles, which lists
 * the folder and filters by MatchesPattern. A move is a rename first and falls back to
 * CopyContents, which QDCopyFile also uses, when source and target lie on different file systems.
 * Since later calls can overwrite errno, it is saved wherever another call comes before its use.
 */
#include "Base/FXFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/CRootFileAccess.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"

namespace
{
// The umask can only take bits away from these creation modes: under umask 077 a folder gets 0700
// and a file 0600.
const mode_t kFolderMode = 0750;
const mode_t kFileMode = 0640;

// "*" matches any run of characters; everything else stands for itself.
bool MatchStar(const char* name, const char* pattern)
{
    // These remember the latest star and where its run began, so a mismatch can go back there
    // instead of recursing. For "acbab" against "a*b" the star first takes "c", the first "b" ends
    // the pattern too early, and the run grows to "cba" before the last "b" matches.
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name)
    {
        // Tested before equality, so that a "*" occurring in the name itself cannot use up the
        // pattern's star as a plain character.
        if (*pattern == '*')
        {
            starPattern = ++pattern;
            starName = name;
        }
        else if (*pattern == *name)
        {
            ++pattern;
            ++name;
        }
        else if (starPattern)
        {
            pattern = starPattern;
            // Lets the star take one more character and retries the rest of the pattern from
            // there. Earlier stars need no retry, since the latest one can absorb whatever they
            // would have taken.
            name = ++starName;
        }
        else
        {
            return false;
        }
    }
    // The name is used up, so only stars, which match nothing here, may remain: "ab" matches "ab*"
    // but not "abc".
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

// Names of the folder's entries (without "." and ".."), sorted. A missing folder gives none.
CZuError ListFolder(const std::string& folder, std::vector<std::string>& names, bool& missing)
{
    names.clear();
    missing = false;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
    {
        if (errno == ENOENT)
        {
            missing = true;
            return CZuError::Success();
        }
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read the folder [%s]", folder.c_str())
            .Advise(EAdvice::eItemRead, {folder + "/"});
    }
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // the two apart.
    errno = 0;
    while (struct dirent* entry = readdir(dir))
    {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
        // Cleared again because the work on the entry may have set errno, which would make a
        // normal end look like a read error.
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const int readError = errno;
    closedir(dir);
    if (readError)
        return FXErrorUtil::ErrorErrNo(FXLOC, readError, "Cannot read the folder [%s]", folder.c_str())
            .Advise(EAdvice::eItemRead, {folder + "/"});
    std::sort(names.begin(), names.end());
    return CZuError::Success();
}

// Only the first character and a "+" anywhere count, so "rb+" and "r+b" both give O_RDWR. A null
// mode or another first letter clears ok, and the returned 0 must then not be used, as it equals
// O_RDONLY.
int OpenFlags(const char* mode, bool& ok)
{
    ok = true;
    if (!mode)
    {
        ok = false;
        return 0;
    }
    const bool plus = strchr(mode, '+') != nullptr;
    switch (mode[0])
    {
    case 'r':
        return plus ? O_RDWR : O_RDONLY;
    case 'w':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
        ok = false;
        return 0;
    }
}

CZuError CopyContents(const std::string& source, const std::string& target)
{
    // The safe open of every file the agent reads: a regular file, never through a link.
    auto_handle in;
    // Filled by the open below, this gives the copy its permissions: the mask 0770 keeps owner and
    // group bits and drops those for others, so 0755 becomes 0750.
    struct stat sourceStatus;
    CZuError opened = FXFile::OpenForReading(source, FXFile::eReadCollectFile, in, sourceStatus);
    if (opened.IsError())
        return opened;
    // A unique temporary name beside the target, renamed over it once durable.
    CAtomicFileWriter writer(target, sourceStatus.st_mode & 0770);
    // Open, copy and commit each run only if the step before succeeded, so an incomplete copy is
    // never committed over the target.
    CZuError error = writer.Open();
    if (!error.IsError())
        error = writer.CopyFrom(in.get(), source);
    if (!error.IsError())
        error = writer.Commit(true);
    if (error.IsError())
    {
        writer.Abort();
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}
}  // namespace

CZuError FXFile::CreateFolder(const std::string& path, void*)
{
    CRootFileAccess rootAccess;
    if (path.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Empty path");
    if (mkdir(path.c_str(), kFolderMode) == 0)
        return CZuError::Success();
    // The stat below would overwrite the reason mkdir failed.
    const int error = errno;
    struct stat status;
    // stat follows links, so a symbolic link leading to a folder also counts as an existing
    // folder.
    if (error == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return CZuError::Success();
    return FXErrorUtil::ErrorErrNo(FXLOC, error, "The folder %s cannot be made: %s", path.c_str(), strerror(error))
        .Advise(EAdvice::eItemWritten, {path});
}

CZuError FXFile::CreateFoldersIteratively(const std::string& path, void*)
{
    CRootFileAccess rootAccess;
    if (path.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Empty path");
    std::string current;
    // Keeps an absolute path absolute, since splitting drops the leading slash. "/a/b" makes "/a",
    // then "/a/b"; for "/" alone there are no parts and the result is success.
    if (path[0] == '/')
        current = "/";
    for (const std::string& part : FXString::Split(path, "/", FXString::kSplitSkipEmpty))
    {
        FXPath::Append(current, part, 0);
        CZuError error = CreateFolder(current);
        if (error.IsError())
            return error.Push(FXLOC, "Failed to create folder [%s]", path.c_str());
    }
    return CZuError::Success();
}

// ".log" fails "*" and "*.log" but passes ".*".
bool FXFile::MatchesPattern(const std::string& name, const std::string& pattern)
{
    // Like the shell, "*" does not match a leading ".".
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.'))
        return false;
    return MatchStar(name.c_str(), pattern.c_str());
}

CZuError FXFile::DeleteMatchingFiles(const std::string& folder, const std::string& pattern, uint32_t)
{
    CRootFileAccess rootAccess;
    // A slash would let the pattern reach entries outside the given folder.
    if (pattern.empty() || pattern.find('/') != std::string::npos)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Invalid pattern [%s]", pattern.c_str());
    CZuError first;
    // Without a star the pattern is one exact name, removed directly without listing the folder or
    // applying the leading-dot rule.
    if (pattern.find('*') == std::string::npos)
    {
        std::string path(folder);
        FXPath::Append(path, pattern, 0);
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            first = FXErrorUtil::ErrorErrNo(FXLOC, errno, "unlink(%s) failed", path.c_str()).Advise(EAdvice::eItemWritten, {path});
        return first;
    }
    std::list<std::string> paths;
    CZuError error = GetMatchingFiles(folder, pattern, paths);
    if (error.IsError())
        return error.Push(FXLOC);
    // A failure does not stop the loop, and only the first is kept. ENOENT is no failure, because
    // an entry may vanish between listing and deletion.
    for (const std::string& path : paths)
        if (unlink(path.c_str()) != 0 && errno != ENOENT && !first.IsError())
            first = FXErrorUtil::ErrorErrNo(FXLOC, errno, "unlink(%s) failed", path.c_str()).Advise(EAdvice::eItemWritten, {path});
    return first;
}

CZuError FXFile::DeleteMatchingFiles(const std::string& pathPattern, uint32_t flags)
{
    std::string folder, pattern;
    CZuError error = FXPath::SplitParentPath(pathPattern, folder, pattern);
    if (error.IsError())
        return error.Push(FXLOC);
    // A pattern without a folder part, such as "*.tmp", applies to the current directory.
    if (folder.empty())
        folder = ".";
    return DeleteMatchingFiles(folder, pattern, flags);
}

CZuError FXFile::GetMatchingFiles(const std::string& folder, const std::string& pattern, std::list<std::string>& files,
                                  bool includeFolders)
{
    CRootFileAccess rootAccess;
    files.clear();
    std::vector<std::string> names;
    bool missing = false;
    CZuError error = ListFolder(folder, names, missing);
    if (error.IsError())
        return error.Push(FXLOC);
    for (const std::string& name : names)
    {
        if (!MatchesPattern(name, pattern))
            continue;
        std::string path(folder);
        FXPath::Append(path, name, 0);
        struct stat status;
        // An entry that vanished since the listing, or cannot be examined, is left out without an
        // error.
        if (lstat(path.c_str(), &status) != 0)
            continue;
        // lstat describes a link itself, so a link to a folder is listed as a non-folder, and
        // deletion then removes the link and not its target.
        if (S_ISDIR(status.st_mode) && !includeFolders)
            continue;
        files.push_back(path);
    }
    return CZuError::Success();
}

// A dangling symbolic link counts as existing. An empty path or any lstat failure, including
// denied access, answers false.
bool FXFile::DoesFileExist(const std::string& path)
{
    CRootFileAccess rootAccess;
    struct stat status;
    return !path.empty() && lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

CZuError FXFile::RemoveFile(const std::string& path)
{
    CRootFileAccess rootAccess;
    if (unlink(path.c_str()) == 0)
        return CZuError::Success();
    // Absence gets its own Win32 number, so callers can tell it from a real failure.
    if (errno == ENOENT)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFileNotFound, "File not found [%s]", path.c_str());
    return FXErrorUtil::ErrorErrNo(FXLOC, errno, "unlink(%s) failed", path.c_str()).Advise(EAdvice::eItemWritten, {path});
}

CZuError FXFile::QDMoveFileEx(const std::string& source, const std::string& target, uint32_t flags)
{
    CRootFileAccess rootAccess;
    const bool replace = (flags & kMoveReplaceExisting) != 0;
    int rc = 0;
    if (replace)
        rc = rename(source.c_str(), target.c_str());
    else
        rc = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc == 0)
        return CZuError::Success();
    const int error = errno;
    if (error == EEXIST)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "Target exists [%s]", target.c_str());
    // rename cannot cross file systems. The fallback handles regular files only, as CopyContents
    // opens nothing else.
    if (error == EXDEV)
    {
        struct stat status;
        // The copy replaces whatever has the target's name, so the no-replace rule needs its own
        // check here.
        if (!replace && lstat(target.c_str(), &status) == 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAlreadyExists, "Target exists [%s]", target.c_str());
        CZuError copyError = CopyContents(source, target);
        if (copyError.IsError())
            return copyError.Push(FXLOC, "Failed to move [%s] to [%s]", source.c_str(), target.c_str());
        // The source goes only after the copy is committed. If this fails, both files exist and
        // the error names the source.
        if (unlink(source.c_str()) != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "unlink(%s) failed after copy", source.c_str())
                .Advise(EAdvice::eItemWritten, {source});
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorErrNo(FXLOC, error, "rename(%s, %s) failed", source.c_str(), target.c_str())
        .Advise(EAdvice::eItemWritten, {target});
}

CZuError FXFile::QDCopyFile(const std::string& source, const std::string& target, uint32_t)
{
    CRootFileAccess rootAccess;
    CZuError error = CopyContents(source, target);
    if (error.IsError())
        return error.Push(FXLOC, "Failed to copy [%s] to [%s]", source.c_str(), target.c_str());
    return error;
}

FILE* FXFile::qdfopen(const std::string& path, const char* mode)
{
    CRootFileAccess rootAccess;
    bool ok = false;
    const int flags = OpenFlags(mode, ok);
    if (!ok)
    {
        // open was never called, so errno is set here to give the caller a reason for the null.
        errno = EINVAL;
        return nullptr;
    }
    // O_CLOEXEC keeps the descriptor out of programs started later. The file mode matters only
    // when the call creates the file.
    const int fd = open(path.c_str(), flags | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return nullptr;
    // fdopen takes the mode without "x" or "e"; the descriptor already carries the flags.
    std::string streamMode(1, mode[0]);
    if (strchr(mode, '+'))
        streamMode.push_back('+');
    FILE* file = fdopen(fd, streamMode.c_str());
    if (!file)
    {
        // A failed fdopen leaves the descriptor open, so it is closed here, with errno kept across
        // close for the caller.
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

CZuError FXFile::qdfopen(auto_fileptr& file, const std::string& path, const char* mode)
{
    CRootFileAccess rootAccess;
    // On failure the caller's file keeps what it held. The advice is for reading only with an "r"
    // mode without "+"; other modes, null included, count as writing.
    FILE* opened = qdfopen(path, mode);
    if (!opened)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fopen(%s, %s) failed", path.c_str(), mode ? mode : "(null)")
            .Advise(mode && mode[0] == 'r' && !std::strchr(mode, '+') ? EAdvice::eItemRead : EAdvice::eItemWritten, {path});
    file.reset(opened);
    return CZuError::Success();
}
