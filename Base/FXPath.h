#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// Path helpers for "/"-delimited byte-string paths. Nothing here assumes UTF-8.
class FXPath
{
public:
    static constexpr char kDelimiter = '/';

    // Appends a component with exactly one delimiter at the joint ("a"+"b", "a/"+"b", "a"+"/b" and
    // "a/"+"/b" all give "a/b"). An empty component appends a trailing delimiter unless there is one;
    // an empty path takes the component as it is. Always succeeds.
    static void Append(std::string& path, const std::string& component, uint32_t flags = 0);
    static void AppendTrailingDelimiter(std::string& path);
    // Removes trailing delimiters, but never shortens "/" (or "//") below the root "/". Always succeeds.
    static void RemoveTrailingDelimiter(std::string& path);

    // Splits at the last delimiter (trailing delimiters ignored): "/a/b" -> "/a" + "b", "/a" -> "/" + "a",
    // "a" -> "" + "a", "/" -> "/" + "". An empty path is Win32 87.
    static CZuError SplitParentPath(const std::string& path, std::string& parent, std::string& name);

    // True when ancestor lies above path on component boundaries ("/a" is above "/a/b", not "/ab").
    // With orSelf true a path counts as its own ancestor. Repeated and trailing delimiters are ignored.
    static bool IsAncestorOf(const std::string& ancestor, const std::string& path, bool orSelf);
    // True when path lies below ancestor: IsAncestorOf(ancestor, path, orSelf).
    static bool IsDescendantOf(const std::string& path, const std::string& ancestor, bool orSelf)
    {
        return IsAncestorOf(ancestor, path, orSelf);
    }
    // Same path, ignoring repeated and trailing delimiters (no link resolution, case-sensitive).
    static bool IsSamePathAs(const std::string& a, const std::string& b);
    // Replaces the leading "from" of path (on a component boundary) by "to"; Win32 1168 when path
    // does not start with "from".
    static CZuError ReplacePath(std::string& path, const std::string& from, const std::string& to);

    // True when something exists under this name (a dangling symbolic link counts).
    static bool DoesPathExist(const std::string& path);
    // Follows symbolic links; an errno error when the path cannot be examined. isFile is true for a
    // regular file.
    static CZuError DoesPathExist(const std::string& path, bool& isFile);

    // The target text of a symbolic link.
    static CZuError ReadLink(const std::string& path, std::string& target);
    // Absolute path with symbolic links resolved (realpath); in and out may be the same string.
    static CZuError MakeRealPath(const std::string& path, std::string& realPath);
    static CZuError MakeRealPath(std::string& path) { return MakeRealPath(path, path); }
    // Absolute path with "." and ".." and repeated delimiters removed, without touching the disk
    // (a relative path is taken from the current folder). ".." above the root stays at the root.
    static CZuError MakeAbsolutePath(std::string& path);

    // Id of the volume that holds an absolute path: "major:minor" of its device. A relative path is
    // Win32 87 (it never names a volume); the id is emptied first and stays empty on failure.
    static CZuError QDGetVolumeUniqueId(const std::string& path, std::string& id);
    // The volume id ("major:minor") of a device number.
    static std::string VolumeUniqueId(uint64_t device);
    // The mount point that holds an absolute path (symbolic links resolved), from the device
    // numbers and /proc/self/mountinfo.
    static CZuError QDGetVolumeNameForVolumeMountPoint(const std::string& path, std::string& mountPoint);
    // The mount point that holds an item, the item itself not followed: the links of its folder
    // are resolved, and the item is looked at where it lies. A symbolic link (dangling or not)
    // lies on its folder's volume, whatever it points to; a folder that is a mount point is its
    // own volume. With pVolumeId, also the id of the item's device (as QDGetVolumeUniqueId gives
    // it for anything but a link). An error when the item or its folder cannot be examined; the
    // mount point (and id) are then empty: a path whose volume cannot be told has none.
    static CZuError QDGetVolumeNameOfItem(const std::string& path, std::string& mountPoint,
                                          std::string* pVolumeId = nullptr);
    // As above with another mount table (tests).
    static CZuError GetMountPointFromTable(const std::string& path, const std::string& mountInfoFile,
                                           std::string& mountPoint);
};
