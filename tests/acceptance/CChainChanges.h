#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CChainTreeState.h"

// The kinds of change the incremental-chain model makes to a tree between two scans.
enum class EChainChange
{
    eCreateFile,          // a new file (empty or not)
    eCreateFolder,        // a new folder with a file or two
    eCreateLink,          // a new symbolic link
    eDeleteFile,          // a file or link removed
    eDeleteFolder,        // a folder removed with its contents
    eAppend,              // bytes added at a file's end
    eTruncate,            // a file cut shorter
    eRewriteKeepingTime,  // new bytes, the modification time put back (touch -r)
    eChmod,               // the permissions only
    eChown,               // the owner only (as root)
    eTimeIntoPast,        // the modification time set years back
    eRenameFile,          // a file or link renamed in its folder
    eMoveFile,            // a file or link moved to another folder
    eRenameFolder,        // a folder renamed with its contents
    eMoveFolder,          // a folder moved to another folder with its contents
    eSwapFolders,         // mv a t; mv b a; mv t b
    eRotateFolders,       // rm -r b; mv a b
    eFileToFolder,        // a file replaced by a folder of the same name
    eFolderToFile,        // a folder replaced by a file of the same name
    eAddHardLink,         // another name for a file
    eRemoveHardLink,      // one name of a file with several removed
    eRetargetLink,        // a symbolic link pointed elsewhere
    eReplaceByOlder,      // an older file renamed over a file (mv -f)
    eMoveIn,              // an old file or folder moved in from outside the tree
    eRewriteInPlace,      // new bytes of another size on the same inode, the times put back (cp -p)
    eRewriteLinkedInPlace,  // the same to a file of several names: its other names change with it
    eRemakeLinkKeepingTime,  // a symbolic link made again, another target length, the times put back
    eCount,
    // The changes of a chain whose jobs follow links (SetLinkTargets), drawn apart from the others:
    eLinkOutside,     // a new link to a folder or file outside the content
    eRepointOutside,  // a link pointed to a folder or file outside the content
    eUnlinkOutside,   // a link to a folder or file outside the content removed
    eMakeUnreadable,  // an item its owner may no longer read, for one job (MakeUnreadable)
};

// One change made: what it worked on (`from`) and, for a move, swap, rotation or link, the other
// path (`to`).
struct SChainChange
{
    EChainChange kind = EChainChange::eCount;
    std::string from;
    std::string to;
    // "swap folders <a> <b>", paths below the root written from it, printable.
    std::string Describe(const std::string& root) const;
};

// Makes a random tree and random changes to it, deterministically from a seed: folders, files
// (empty ones too), symbolic links and hard links, with names holding blanks, line feeds, bytes
// that are not UTF-8, "%" and "|", and names of 255 bytes. Every change goes through system calls
// with the raw names, never through a shell. `outside` (on the tree's file system) holds old
// files and folders to move in and the middle name of a swap.
class CChainChanges
{
public:
    CChainChanges(std::string root, std::string outside, uint64_t seed);

    // For a subclient that selects without the change time (unixCtime=false): no change of the
    // kinds only the change time tells (GivenUpWithoutChangeTime).
    void SetWithoutChangeTime(bool bWithout) { m_bWithoutChangeTime = bWithout; }
    // For a subclient that follows links: about one change in three then makes a link to what lies
    // below `targets` (outside the content), points one there or removes one that leads there.
    void SetLinkTargets(std::string targets) { m_targets = std::move(targets); }
    // Takes every permission of one item of the tree from its owner (it may be the root), and gives
    // them back; false with an empty `problem` when the tree holds nothing.
    bool MakeUnreadable(SChainChange& change, std::string& problem);
    bool GiveBackPermissions(std::string& problem);
    // What a subclient without the change time gives up: a change of the permissions or the
    // owner, a modification time set back, and new bytes of the same size with the times put
    // back; nothing else of the item tells them.
    static bool GivenUpWithoutChangeTime(EChainChange kind);

    // Fills the empty root with about `items` items and makes the outside pool; their times are
    // old or now, by chance.
    bool MakeTree(int items, std::string& problem);
    // Makes `count` changes, appending each to `log`.
    bool Change(int count, std::vector<SChainChange>& log, std::string& problem);
    static const char* Name(EChainChange kind);
    // Whether the change moves a folder with its contents (the other path names where it went).
    static bool MovesFolder(EChainChange kind);

private:
    // Tries one change of this kind on the tree as it is; false with an empty `problem` when the
    // tree holds nothing it applies to.
    bool Try(EChainChange kind, const CChainTreeState::Items& tree, SChainChange& change, std::string& problem);
    bool MakeFile(const std::string& path, std::string& problem);
    bool MakeFolder(const std::string& path, std::string& problem);
    bool MakeLink(const std::string& path, const CChainTreeState::Items& tree, std::string& problem);
    bool Move(const std::string& from, const std::string& to, std::string& problem);
    bool Remove(const std::string& path, std::string& problem);
    bool SetTime(const std::string& path, int64_t seconds, long nanoseconds, std::string& problem);
    // Writes the file over in place with bytes of another size, then puts its times back through
    // the descriptor it wrote through.
    bool RewriteInPlace(const std::string& path, std::string& problem);

    uint64_t Below(uint64_t bound) { return bound == 0 ? 0 : m_random() % bound; }
    bool Chance(int percent) { return Below(100) < uint64_t(percent); }
    // A name not used before in this tree, of a random style.
    std::string UniqueName();
    // A name the folder does not hold.
    std::string FreeName(const std::string& folder);
    std::string Bytes(size_t size);
    // A past time between 2001 and 2019.
    int64_t OldTime() { return 978307200 + int64_t(Below(19u * 365 * 86400)); }
    // The paths of the tree of one kind ('d', 'f', 'l'; 0: files and links), the root left out
    // unless asked for; folders only where a new entry keeps paths short enough.
    std::vector<std::string> Paths(const CChainTreeState::Items& tree, char kind, bool bRoot = false) const;
    std::vector<std::string> RoomyFolders(const CChainTreeState::Items& tree) const;
    // Picks one of `paths`; empty when there is none.
    std::string Pick(const std::vector<std::string>& paths);
    // The longest path at or below `folder`.
    static size_t LongestBelow(const CChainTreeState::Items& tree, const std::string& folder);

    std::string m_root;
    std::string m_outside;
    std::mt19937_64 m_random;
    uint64_t m_names = 0;
    std::vector<std::string> m_pool;  // old files and folders outside the tree, not moved in yet
    bool m_bWithoutChangeTime = false;
    std::string m_targets;
    // The item MakeUnreadable closed, and its permissions.
    std::string m_closed;
    mode_t m_closedMode = 0;
};
