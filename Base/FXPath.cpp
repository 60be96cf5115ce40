/*
 * Joins, splits and compares paths as plain text, and asks the system where links, the current
 * folder or devices matter. Ancestry, equality and prefix replacement work on canonical copies, so
 * doubled or trailing slashes make no difference to them, but "." and ".." count as ordinary names
 * there. The mount point lookups resolve links first, take the device number from stat or lstat,
 * and pass both to one helper that prefers the mount table and otherwise climbs the folders.
 */
#include "Base/FXPath.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "Base/CMountInfoTable.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXString.h"
#include "Base/FXWin32Error.h"
#include "Base/TempFsUTF.h"

namespace
{
// Collapses repeated delimiters and removes trailing ones (the root stays "/").
std::string Canonical(const std::string& path)
{
    // "//a///b/" becomes "/a/b" and "///" becomes "/". An empty path stays empty, which
    // IsAncestorOf tests for.
    std::string result;
    result.reserve(path.size());
    for (char c : path)
    {
        if (c == '/' && !result.empty() && result.back() == '/')
            continue;
        result.push_back(c);
    }
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}
}  // namespace

// Puts the component under the path even if it starts with a delimiter: "/a" or "/a/" with "b" or
// "/b" gives "/a/b". An empty component leaves the path ending in a delimiter, and an empty path
// takes the component unchanged, so a relative name stays relative. Both empty give "/".
void FXPath::Append(std::string& path, const std::string& component, uint32_t)
{
    if (path.empty())
    {
        path = component.empty() ? std::string(1, kDelimiter) : component;
        return;
    }
    const bool pathEnds = path.back() == kDelimiter;
    if (component.empty())
    {
        if (!pathEnds)
            path.push_back(kDelimiter);
        return;
    }
    const bool componentStarts = component.front() == kDelimiter;
    if (pathEnds && componentStarts)
        path.append(component, 1, std::string::npos);
    else if (pathEnds || componentStarts)
        path.append(component);
    else
    {
        path.push_back(kDelimiter);
        path.append(component);
    }
}

void FXPath::AppendTrailingDelimiter(std::string& path)
{
    Append(path, std::string(), 0);
}

void FXPath::RemoveTrailingDelimiter(std::string& path)
{
    // The size test keeps the root, which would otherwise become an empty path.
    while (path.size() > 1 && path.back() == kDelimiter)
        path.pop_back();
}

// "/a/b/" gives "/a" and "b", "/a" gives "/" and "a", "a" gives an empty parent and "a", and "/"
// gives "/" and an empty name. Both outputs keep their old values when the path is empty.
CZuError FXPath::SplitParentPath(const std::string& path, std::string& parent, std::string& name)
{
    if (path.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Empty path");
    // Trailing delimiters go first, or the name of "/a/b/" would come out empty. From here on the
    // copy is used, so an output may be the same string as path.
    std::string trimmed(path);
    RemoveTrailingDelimiter(trimmed);
    const size_t last = trimmed.rfind(kDelimiter);
    if (trimmed == "/")
    {
        parent = "/";
        name.clear();
    }
    else if (last == std::string::npos)
    {
        parent.clear();
        name = trimmed;
    }
    else
    {
        name = trimmed.substr(last + 1);
        parent = trimmed.substr(0, last);
        // "a//b" leaves "a/" at this point. For "/a" the part before the last delimiter is empty,
        // which means the root.
        RemoveTrailingDelimiter(parent);
        if (parent.empty())
            parent = "/";
    }
    return CZuError::Success();
}

bool FXPath::IsAncestorOf(const std::string& ancestor, const std::string& path, bool orSelf)
{
    const std::string a = Canonical(ancestor);
    const std::string p = Canonical(path);
    if (a.empty() || p.empty())
        return false;
    if (a == p)
        return orSelf;
    if (!FXString::MatchLeft(p, a))
        return false;
    // A common prefix is not enough: "/a" also starts "/ab", where p[2] is 'b', while in "/a/b" it
    // is the delimiter. The index is in range because p is longer than a here. The root needs its
    // own case, as its delimiter is already part of the prefix.
    return a == "/" || p[a.size()] == kDelimiter;
}

bool FXPath::IsSamePathAs(const std::string& a, const std::string& b)
{
    return Canonical(a) == Canonical(b);
}

// Replaces the leading folders: "/a/b/c" with from "/a/b" and to "/x" gives "/x/c". The path is
// left untouched on failure.
CZuError FXPath::ReplacePath(std::string& path, const std::string& from, const std::string& to)
{
    if (!IsAncestorOf(from, path, true))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "[%s] does not start with [%s]", path.c_str(), from.c_str());
    const std::string canonicalPath = Canonical(path);
    const std::string canonicalFrom = Canonical(from);
    // The rest keeps its leading delimiter, except under the root, where "/a" leaves "a"; Append
    // joins both forms alike.
    std::string rest = canonicalFrom == "/" ? canonicalPath.substr(1) : canonicalPath.substr(canonicalFrom.size());
    std::string result(to);
    // With nothing left, Append would add a trailing delimiter to the new path.
    if (!rest.empty())
        Append(result, rest, 0);
    path.swap(result);
    return CZuError::Success();
}

bool FXPath::DoesPathExist(const std::string& path)
{
    statBuffer_t status;
    // lstat does not follow a link, so a dangling link counts as existing. Any failure of lstat, a
    // denied folder included, reads as not existing.
    return !path.empty() && TempFsUTF::lstat_utf(path, &status) == 0;
}

CZuError FXPath::DoesPathExist(const std::string& path, bool& isFile)
{
    isFile = false;
    statBuffer_t status;
    // Unlike the overload above, this follows links: a link to a regular file sets isFile, and a
    // dangling link is an error.
    if (TempFsUTF::stat_utf(path, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "stat(%s) failed", path.c_str()).Advise(EAdvice::eItemRead, {path});
    isFile = S_ISREG(status.st_mode);
    return CZuError::Success();
}

CZuError FXPath::ReadLink(const std::string& path, std::string& target)
{
    std::vector<char> buffer(256);
    for (;;)
    {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "readlink(%s) failed", path.c_str()).Advise(EAdvice::eItemRead, {path});
        // readlink cuts a long target without an error and adds no terminator, so a completely
        // filled buffer may hold only part of it. Only a shorter result is accepted.
        if (size_t(length) < buffer.size())
        {
            target.assign(buffer.data(), size_t(length));
            return CZuError::Success();
        }
        // The buffer grows fourfold from 256 bytes; the attempt with 1 MiB is the last.
        if (buffer.size() >= (1u << 20))
            return FXErrorUtil::ErrorErrNo(FXLOC, ENAMETOOLONG, "readlink(%s) failed", path.c_str()).Advise(EAdvice::eItemRead, {path});
        buffer.resize(buffer.size() * 4);
    }
}

namespace
{
// The path with every symbolic link resolved, as the kernel names the file it opens: one walk
// of the path. false (nothing set) where the kernel's name cannot be taken for the real path:
// no /proc, a file removed meanwhile (" (deleted)"), a name outside the process's root.
bool KernelRealPath(const std::string& path, std::string& realPath)
{
    // O_PATH needs no read permission on the file and does not wait on a FIFO or touch a device.
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    char link[32];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink(link, buffer.data(), buffer.size());
    close(fd);
    // A full buffer may hold a cut name, and a name without a leading '/' is not a path from the
    // root.
    if (length <= 0 || size_t(length) >= buffer.size() || buffer[0] != '/')
        return false;
    static const char kDeleted[] = " (deleted)";
    const size_t nDeleted = sizeof(kDeleted) - 1;
    // A live file whose own name ends this way is turned down too; realpath() then answers for it.
    if (size_t(length) >= nDeleted && memcmp(buffer.data() + length - nDeleted, kDeleted, nDeleted) == 0)
        return false;
    realPath.assign(buffer.data(), size_t(length));
    return true;
}
} // namespace

CZuError FXPath::MakeRealPath(const std::string& path, std::string& realPath)
{
    // realpath() reads every leading part of the path as a link in turn, a walk of the path per
    // component: milliseconds for the long paths of a deep tree. The kernel's name of the opened
    // file is the same path from one walk; realpath() answers where that name cannot be taken
    // (and gives the error of a path that cannot be resolved).
    if (!path.empty() && KernelRealPath(path, realPath))
        return CZuError::Success();
    // An empty path also comes here, to get its error. With a null buffer realpath() allocates the
    // result, hence the free below.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "realpath(%s) failed", path.c_str()).Advise(EAdvice::eItemRead, {path});
    realPath.assign(resolved);
    free(resolved);
    return CZuError::Success();
}

// Works on the text alone, without resolving links: "/a/./b/../c" becomes "/a/c" even where b is a
// link to another folder. The path need not exist, and it changes only on success.
CZuError FXPath::MakeAbsolutePath(std::string& path)
{
    std::string full;
    if (path.empty() || path[0] != kDelimiter)
    {
        std::vector<char> buffer(PATH_MAX);
        if (!getcwd(buffer.data(), buffer.size()))
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "getcwd failed");
        full = buffer.data();
        // An empty path adds just a delimiter here, which the split drops, so the result is the
        // current folder.
        Append(full, path, 0);
    }
    else
    {
        full = path;
    }
    std::vector<std::string> parts;
    for (const std::string& part : FXString::Split(full, "/", FXString::kSplitSkipEmpty))
    {
        if (part == ".")
            continue;
        if (part == "..")
        {
            // ".." at the root stays at the root, so "/../a" becomes "/a".
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string& part : parts)
    {
        result.push_back(kDelimiter);
        result.append(part);
    }
    path = result.empty() ? std::string("/") : result;
    return CZuError::Success();
}

std::string FXPath::VolumeUniqueId(uint64_t device)
{
    const dev_t dev = dev_t(device);
    // Major 8 and minor 1 give "8:1", the form in which mountinfo writes devices.
    return FXString::Format("%u:%u", major(dev), minor(dev));
}

CZuError FXPath::QDGetVolumeUniqueId(const std::string& path, std::string& id)
{
    id.clear();
    if (path.empty() || path[0] != kDelimiter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Not an absolute path [%s]", path.c_str());
    statBuffer_t status;
    // stat follows links, so a link gets the id of its target's device; QDGetVolumeNameOfItem
    // reports the link's own.
    if (TempFsUTF::stat_utf(path, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "stat(%s) failed", path.c_str()).Advise(EAdvice::eItemRead, {path});
    id = VolumeUniqueId(uint64_t(status.st_dev));
    return CZuError::Success();
}

CZuError FXPath::QDGetVolumeNameForVolumeMountPoint(const std::string& path, std::string& mountPoint)
{
    return GetMountPointFromTable(path, "/proc/self/mountinfo", mountPoint);
}

namespace
{
// The mount point that holds realPath (no link in it), whose file lies on `device`: the table's
// entry for it, else the last folder above it on the same device.
CZuError MountPointOfDevice(const std::string& realPath, dev_t device, const std::string& mountInfoFile,
                            std::string& mountPoint)
{
    CMountInfoTable table(mountInfoFile);
    const CZuError loaded = table.Load();
    FXErrorUtil::Ignore(loaded, FXLOC, "the mount point is found by climbing the path's folders instead");
    if (!loaded.IsError())
    {
        const CMountInfoTable::Entry* entry = table.FindHolder(realPath, true, uint32_t(major(device)), uint32_t(minor(device)));
        if (entry)
        {
            mountPoint = entry->mountPoint;
            return CZuError::Success();
        }
    }

    // No usable mount table: climb while the parent lies on the same device.
    std::string current = realPath;
    // With "/mnt/d/x" and "/mnt/d" on the device and "/mnt" on another, the climb stops at
    // "/mnt/d". Cutting names off the text is correct only because realPath has no links. A parent
    // that cannot be examined ends the climb as well, and the root ends it at the latest.
    while (current != "/")
    {
        std::string parent, name;
        CZuError error = FXPath::SplitParentPath(current, parent, name);
        if (error.IsError())
            return error.Push(FXLOC);
        statBuffer_t parentStatus;
        if (TempFsUTF::stat_utf(parent, &parentStatus) != 0 || parentStatus.st_dev != device)
            break;
        current = parent;
    }
    mountPoint = current;
    return CZuError::Success();
}
}  // namespace

CZuError FXPath::GetMountPointFromTable(const std::string& path, const std::string& mountInfoFile,
                                        std::string& mountPoint)
{
    if (path.empty() || path[0] != kDelimiter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Not an absolute path [%s]", path.c_str());
    std::string realPath;
    // Links are resolved first because the helper compares and climbs the path as text; a link may
    // lead to another mount.
    CZuError error = MakeRealPath(path, realPath);
    if (error.IsError())
        return error.Push(FXLOC);
    statBuffer_t status;
    if (TempFsUTF::stat_utf(realPath, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "stat(%s) failed", realPath.c_str()).Advise(EAdvice::eItemRead, {realPath});
    error = MountPointOfDevice(realPath, status.st_dev, mountInfoFile, mountPoint);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError FXPath::QDGetVolumeNameOfItem(const std::string& path, std::string& mountPoint, std::string* pVolumeId)
{
    mountPoint.clear();
    if (pVolumeId)
        pVolumeId->clear();
    if (path.empty() || path[0] != kDelimiter)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Not an absolute path [%s]", path.c_str());
    // The folder's links are resolved, the item's own name is not: the item is examined where it
    // lies, a link as a link.
    std::string parent, name;
    // A trailing delimiter is dropped here, so "/a/link/" is examined as the link itself.
    CZuError error = SplitParentPath(path, parent, name);
    if (error.IsError())
        return error.Push(FXLOC);
    std::string item;
    // The root, and a path that ends in "." or "..", name a folder: resolved whole.
    const bool bFolderName = name.empty() || name == "." || name == "..";
    // Appending ".." to a resolved parent would leave a path that the text-based climb and table
    // search misread.
    error = MakeRealPath(bFolderName ? path : parent, item);
    if (error.IsError())
        return error.Push(FXLOC, "The folder of [%s] cannot be resolved", path.c_str());
    if (!bFolderName)
        Append(item, name, 0);
    statBuffer_t status;
    // lstat gives the device a link lies on, not its target's; mount point and id both follow from
    // this status.
    if (TempFsUTF::lstat_utf(item, &status) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "lstat(%s) failed", item.c_str()).Advise(EAdvice::eItemRead, {item});
    std::string found;
    error = MountPointOfDevice(item, status.st_dev, "/proc/self/mountinfo", found);
    if (error.IsError())
        return error.Push(FXLOC);
    mountPoint = found;
    if (pVolumeId)
        *pVolumeId = VolumeUniqueId(uint64_t(status.st_dev));
    return CZuError::Success();
}
