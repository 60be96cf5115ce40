/*
 * Creates folders through FXFile and walks a folder tree depth first, handing the files and
 * folders it finds to a callback. Walk opens the root, and WalkFolder calls itself for the
 * subfolders. ReadEntries reads one folder to its end, sorts it and closes it before the first
 * callback for that folder runs. Descriptors carry the walk downwards: a subfolder is opened
 * relative to its parent's descriptor, while the path text serves the callback, the log and the
 * errors.
 */
#include "Base/CZuDirectory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"

namespace
{
struct SEntry
{
    std::string name;
    bool folder;
};

// Reads the entries of an open folder (the descriptor is taken over), links left out.
CZuError ReadEntries(int fd, const std::string& path, std::vector<SEntry>& entries)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir)
    {
        // A failed fdopendir leaves the descriptor with the caller, so it is closed here; errno is
        // saved first because close may change it.
        const int error = errno;
        ::close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Cannot read folder [%s]", path.c_str()).Advise(EAdvice::eItemRead, {path + "/"});
    }
    for (;;)
    {
        // readdir answers null both at the end and on failure, and only errno tells them apart. It
        // is cleared on each pass because a failed fstatat below may have set it.
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st;
        // An entry removed since readdir named it is passed over like a link, without an error.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            continue;
        entries.push_back(SEntry{entry->d_name, S_ISDIR(st.st_mode)});
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Cannot read folder [%s]", path.c_str()).Advise(EAdvice::eItemRead, {path + "/"});
    std::sort(entries.begin(), entries.end(), [](const SEntry& a, const SEntry& b) { return a.name < b.name; });
    return CZuError::Success();
}

CZuError WalkFolder(int fd, const std::string& path, int depth, int maxDepth, void* context,
                    CZuDirectory::WalkCallback callback)
{
    // A second descriptor stays usable for openat while the entries are handled.
    auto_handle folder(::dup(fd));
    std::vector<SEntry> entries;
    CZuError error = ReadEntries(fd, path, entries);
    if (!error.IsError() && !folder.is_valid())
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read folder [%s]", path.c_str()).Advise(EAdvice::eItemRead, {path + "/"});
    if (error.IsError())
    {
        if (depth == 0)
            return error;
        LOG(1, "Folder is not walked: %s", error.AsString().c_str());
        return CZuError::Success();
    }
    for (const SEntry& entry : entries)
    {
        error = callback(path.c_str(), entry.name.c_str(), entry.folder, context);
        if (error.IsError())
            return error;
        // With maxDepth 1 the root's entries (depth 0) and those of its subfolders (depth 1) are
        // reported; a folder found at depth 1 is reported too but not entered.
        if (!entry.folder || depth >= maxDepth)
            continue;
        const std::string child = path + "/" + entry.name;
        const int childFd = ::openat(folder.get(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (childFd < 0)
        {
            LOG(1, "Folder [%s] is not walked: %s", child.c_str(), strerror(errno));
            continue;
        }
        // The call takes over childFd. An unreadable subfolder comes back from it as success, so
        // an error here is the callback's and ends the walk at every level.
        error = WalkFolder(childFd, child, depth + 1, maxDepth, context, callback);
        if (error.IsError())
            return error;
    }
    return CZuError::Success();
}
}  // namespace

CZuError CZuDirectory::Create(const std::string& path, bool bParents)
{
    return bParents ? FXFile::CreateFoldersIteratively(path) : FXFile::CreateFolder(path);
}

CZuError CZuDirectory::Walk(const std::string& root, void* context, int maxDepth, bool, WalkCallback callback)
{
    if (!callback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No walk callback");
    // -1 and 500 both become 128, while 5 stays 5.
    const int limit = (maxDepth < 0 || maxDepth > kMaxWalkDepth) ? kMaxWalkDepth : maxDepth;
    std::string path(root);
    // "/data//" becomes "/data"; the size check keeps "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open folder [%s]", path.c_str()).Advise(EAdvice::eItemRead, {path + "/"});
    return WalkFolder(fd, path, 0, limit, context, callback);
}
