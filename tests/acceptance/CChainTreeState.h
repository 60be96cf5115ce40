#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

// One item of a tree as the incremental-chain model sees it at a scan.
struct SChainItem
{
    char kind = 0;     // 'd' folder, 'f' file, 'l' symbolic link
    std::string data;  // a file's bytes, a link's target
    mode_t mode = 0;   // permission bits (a link has none of its own)
    uid_t uid = 0;
    gid_t gid = 0;
    int64_t mtime = 0;  // modification time, seconds and nanoseconds
    long mtimeNs = 0;
    // Not part of what a restore gives back: which file it is and when its status changed.
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t ctime = 0;  // seconds
    nlink_t links = 0;

    // Whether a restore of `other` gives back this item: kind, bytes or target, permissions,
    // owner and modification time.
    bool SameAs(const SChainItem& other) const;
    // A short account for a failure message ("file, 12 bytes, 0644, 0:0, mtime 946684800.0").
    std::string Describe() const;
};

// The items at and below a root folder (links not followed), by path, read with lstat and, for
// a file, its whole content (the model's trees are small).
class CChainTreeState
{
public:
    using Items = std::map<std::string, SChainItem>;

    // Reads the tree at `root` into `items` (emptied first); false and `problem` when something
    // cannot be read. `bContent` false leaves `data` of files empty (for choosing changes).
    static bool Read(const std::string& root, Items& items, std::string& problem, bool bContent = true);
    // Whether `path` is `root` or lies below it.
    static bool IsAtOrBelow(const std::string& path, const std::string& root);
    // Whether `path` or a folder above it is one of `paths`.
    static bool IsAtOrBelowOneOf(const std::string& path, const std::set<std::string>& paths);
    // The folder of `path` (a path without "/" has none: "").
    static std::string Parent(const std::string& path);
    // A path for failure messages: line feeds, other control bytes and bytes past ASCII written as
    // "\xHH", a run of eight or more equal bytes as "[<count> x <byte>]".
    static std::string Printable(const std::string& path);
};
