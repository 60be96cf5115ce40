/*
 * Makes random changes to a folder tree on disk, driven by a seeded generator. MakeTree fills the
 * root and a pool of old items outside it, which later changes draw on. Change reads the tree anew
 * for each step, draws a kind and has Try apply it, until the wanted number is made and logged.
 * Throughout, false with an empty problem means there was nothing to apply a change to, and false
 * with a text means an operation failed. MakeUnreadable and GiveBackPermissions work as a pair on
 * one item.
 */
#include "CChainChanges.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace
{
// Paths of the tree stay this short, so that every path of a change fits the system's limits with
// room to spare (a 255-byte name can still go several folders down).
const size_t kMaxPath = 2048;

// Change draws an index below eCount from this table, so the length has to match. The assertion
// compares lengths only; listing each kind once is up to whoever edits the table. The kinds for
// links to the outside are drawn from a list in Change, and eMakeUnreadable has a method of its
// own.
const EChainChange kEveryKind[] = {
    EChainChange::eCreateFile,     EChainChange::eCreateFolder,      EChainChange::eCreateLink,
    EChainChange::eDeleteFile,     EChainChange::eDeleteFolder,      EChainChange::eAppend,
    EChainChange::eTruncate,       EChainChange::eRewriteKeepingTime, EChainChange::eChmod,
    EChainChange::eChown,          EChainChange::eTimeIntoPast,      EChainChange::eRenameFile,
    EChainChange::eMoveFile,       EChainChange::eRenameFolder,      EChainChange::eMoveFolder,
    EChainChange::eSwapFolders,    EChainChange::eRotateFolders,     EChainChange::eFileToFolder,
    EChainChange::eFolderToFile,   EChainChange::eAddHardLink,       EChainChange::eRemoveHardLink,
    EChainChange::eRetargetLink,   EChainChange::eReplaceByOlder,    EChainChange::eMoveIn,
    EChainChange::eRewriteInPlace, EChainChange::eRewriteLinkedInPlace, EChainChange::eRemakeLinkKeepingTime};
static_assert(sizeof(kEveryKind) / sizeof(kEveryKind[0]) == size_t(EChainChange::eCount), "every kind once");

// A path without a slash comes back whole, so an empty one stays empty; eRenameFile calls this
// before it checks for an empty pick.
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Reads errno, so it has to run before any other call that may set it; callers with an open
// descriptor therefore report first and close afterwards. The result is always false, which lets a
// caller report and return in one expression.
bool Failed(const char* what, const std::string& path, std::string& problem)
{
    problem = std::string(what) + " " + CChainTreeState::Printable(path) + ": " + std::strerror(errno);
    return false;
}

// The caller's flags decide between creating, appending and truncating; without O_CREAT a missing
// file is an error. O_NOFOLLOW makes the open fail on a symbolic link, so the bytes cannot land in
// the file it leads to.
bool WriteBytes(const std::string& path, const std::string& bytes, int flags, std::string& problem)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        return Failed("cannot open", path, problem);
    const bool bWritten = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (!bWritten)
        Failed("cannot write", path, problem);
    ::close(fd);
    return bWritten;
}

// A permission set of this kind other than `current`.
mode_t OtherMode(char kind, mode_t current, uint64_t chance)
{
    static const mode_t kFileModes[] = {0600, 0640, 0644, 0664, 0444, 0755};
    static const mode_t kFolderModes[] = {0700, 0750, 0755, 0775, 0711};
    const mode_t* modes = kind == 'd' ? kFolderModes : kFileModes;
    const size_t count = kind == 'd' ? 5 : 6;
    mode_t mode = modes[chance % count];
    // Neither list holds a value twice, so the next entry differs from the one that matched. For a
    // file of mode 0644 and chance 2 the draw is 0644 again, so entry 3, 0664, is taken; after the
    // last entry comes the first.
    return mode != current ? mode : modes[(chance + 1) % count];
}
}  // namespace

std::string SChainChange::Describe(const std::string& root) const
{
    auto shown = [&](const std::string& path) {
        // A change that uses only `from` shows one path.
        if (path.empty())
            return std::string();
        // With the root /t, the path /t/a/b is shown as ./a/b. A path outside the root, such as
        // one from the pool, is shown whole.
        return " " + CChainTreeState::Printable(CChainTreeState::IsAtOrBelow(path, root) ? "." + path.substr(root.size())
                                                                                         : path);
    };
    return std::string(CChainChanges::Name(kind)) + shown(from) + shown(to);
}

// Both folders have to be on one file system, since items go between them by rename, which fails
// across file systems.
CChainChanges::CChainChanges(std::string root, std::string outside, uint64_t seed)
    : m_root(std::move(root)), m_outside(std::move(outside)), m_random(seed)
{
}

const char* CChainChanges::Name(EChainChange kind)
{
    switch (kind)
    {
    case EChainChange::eCreateFile: return "create-file";
    case EChainChange::eCreateFolder: return "create-folder";
    case EChainChange::eCreateLink: return "create-link";
    case EChainChange::eDeleteFile: return "delete-file";
    case EChainChange::eDeleteFolder: return "delete-folder";
    case EChainChange::eAppend: return "append";
    case EChainChange::eTruncate: return "truncate";
    case EChainChange::eRewriteKeepingTime: return "rewrite-keeping-mtime";
    case EChainChange::eChmod: return "chmod";
    case EChainChange::eChown: return "chown";
    case EChainChange::eTimeIntoPast: return "mtime-into-past";
    case EChainChange::eRenameFile: return "rename-file";
    case EChainChange::eMoveFile: return "move-file";
    case EChainChange::eRenameFolder: return "rename-folder";
    case EChainChange::eMoveFolder: return "move-folder";
    case EChainChange::eSwapFolders: return "swap-folders";
    case EChainChange::eRotateFolders: return "rotate-folders";
    case EChainChange::eFileToFolder: return "file-to-folder";
    case EChainChange::eFolderToFile: return "folder-to-file";
    case EChainChange::eAddHardLink: return "add-hard-link";
    case EChainChange::eRemoveHardLink: return "remove-hard-link";
    case EChainChange::eRetargetLink: return "retarget-link";
    case EChainChange::eReplaceByOlder: return "replace-by-older";
    case EChainChange::eMoveIn: return "move-in";
    case EChainChange::eRewriteInPlace: return "rewrite-in-place-other-size";
    case EChainChange::eRewriteLinkedInPlace: return "rewrite-linked-in-place-other-size";
    case EChainChange::eRemakeLinkKeepingTime: return "remake-link-keeping-mtime";
    case EChainChange::eLinkOutside: return "link-outside";
    case EChainChange::eRepointOutside: return "repoint-outside";
    case EChainChange::eUnlinkOutside: return "unlink-outside";
    case EChainChange::eMakeUnreadable: return "make-unreadable";
    case EChainChange::eCount: break;
    }
    return "?";
}

// Kinds that Change skips while m_bWithoutChangeTime is set. Chmod and chown leave the
// modification time alone, eRewriteKeepingTime puts it back and eTimeIntoPast sets an old one, so
// none of them shows as a recent modification. eRewriteInPlace and eRemakeLinkKeepingTime restore
// the times too, but change the size, and are not in this list.
bool CChainChanges::GivenUpWithoutChangeTime(EChainChange kind)
{
    return kind == EChainChange::eChmod || kind == EChainChange::eChown || kind == EChainChange::eTimeIntoPast ||
           kind == EChainChange::eRewriteKeepingTime;
}

// Overwrites the file without replacing it, so its other hard links show the new bytes as well,
// and then restores its access and modification times. That has to follow the write, which sets a
// new modification time. The change time cannot be put back this way.
bool CChainChanges::RewriteInPlace(const std::string& path, std::string& problem)
{
    struct stat st = {};
    if (::lstat(path.c_str(), &st) != 0)
        return Failed("cannot read the status of", path, problem);
    // Shorter or longer by chance, never the same size.
    size_t size = size_t(st.st_size) + size_t(1 + Below(64));
    // A file of 100 bytes becomes 101 to 164 bytes long, or 0 to 99. An empty file can only grow.
    if (st.st_size > 0 && Chance(50))
        size = size_t(Below(uint64_t(st.st_size)));
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return Failed("cannot open", path, problem);
    const std::string bytes = Bytes(size);
    const bool bWritten = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    const timespec times[2] = {st.st_atim, st.st_mtim};
    const bool bTimes = bWritten && ::futimens(fd, times) == 0;
    if (!bTimes)
        Failed(bWritten ? "cannot set the times of" : "cannot write", path, problem);
    ::close(fd);
    return bTimes;
}

// eMoveIn counts because the pool holds folders as well as files, so true means that a folder may
// have moved, not that one did.
bool CChainChanges::MovesFolder(EChainChange kind)
{
    return kind == EChainChange::eRenameFolder || kind == EChainChange::eMoveFolder ||
           kind == EChainChange::eSwapFolders || kind == EChainChange::eRotateFolders || kind == EChainChange::eMoveIn;
}

// The counter makes each name new, whichever form is drawn. Other changes raise the same counter
// for their own names, which only leaves gaps. Seven draws in ten give an awkward form, such as a
// blank at the end, a line feed, bytes that are not valid UTF-8 or the full length; the other
// three give a plain one.
std::string CChainChanges::UniqueName()
{
    const std::string number = std::to_string(++m_names);
    switch (Below(10))
    {
    case 0: return "blank " + number + (Chance(50) ? " " : "");
    case 1: return " lead" + number;
    case 2: return "line\nfeed" + number;
    case 3: return "\xff\xfe" + number + "\x80";
    case 4: return "pct%25" + number + "|bar";
    case 5: return "caf\xc3\xa9" + number;
    case 6:
    {
        // 255 bytes, the longest name: with a byte past ASCII now and then.
        std::string name = "long" + number + (Chance(50) ? "\xe9" : "");
        // The padding depends on what is there already: long12 has 6 bytes and gets 249 more, or
        // 248 with the extra byte.
        return name + std::string(255 - name.size(), 'L');
    }
    default: return "n" + number;
    }
}

std::string CChainChanges::FreeName(const std::string& folder)
{
    // Names come mostly from a short list, so that folders hold the same names (what a swap or a
    // rotation of folders then puts at a path the last scan held); otherwise, or when the folder
    // has the name, a name not used before.
    static const std::string kNames[] = {"a", "b", "c", "data", "x.txt", "blank name", " lead", "trail ",
                                         "line\nfeed", "\xff\xfe\x80", "pct%25|bar", "caf\xc3\xa9",
                                         std::string(255, 'L'), "\xe9" + std::string(254, 'M')};
    const size_t count = sizeof(kNames) / sizeof(kNames[0]);
    if (Chance(75))
    {
        const std::string& name = kNames[Below(count)];
        struct stat st = {};
        // Asks lstat, because a link that leads to nothing still occupies its name. An error other
        // than ENOENT does not prove the name free, so it ends at a unique name as well.
        if (::lstat((folder + "/" + name).c_str(), &st) != 0 && errno == ENOENT)
            return name;
    }
    return UniqueName();
}

std::string CChainChanges::Bytes(size_t size)
{
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = char(Below(256));
    return bytes;
}

// An empty list gives an empty path, which callers treat as nothing to apply the change to.
std::string CChainChanges::Pick(const std::vector<std::string>& paths)
{
    return paths.empty() ? std::string() : paths[size_t(Below(paths.size()))];
}

// Kind 0 selects everything but folders; a letter selects exactly that kind. bRoot lets the root
// itself in, which is needed where something is put into it or its mode, owner or times change; it
// must stay out where the pick is deleted or moved. The result follows the map's sorted order, not
// the order in which the disk lists a folder, so a draw depends on the paths and the generator
// alone.
std::vector<std::string> CChainChanges::Paths(const CChainTreeState::Items& tree, char kind, bool bRoot) const
{
    std::vector<std::string> paths;
    for (const auto& entry : tree)
        if ((kind == 0 ? entry.second.kind != 'd' : entry.second.kind == kind) && (bRoot || entry.first != m_root))
            paths.push_back(entry.first);
    return paths;
}

std::vector<std::string> CChainChanges::RoomyFolders(const CChainTreeState::Items& tree) const
{
    std::vector<std::string> folders;
    // A slash and a name of 255 bytes still have to fit, so a folder path may have up to 2048 -
    // 256 = 1792 bytes.
    for (const std::string& folder : Paths(tree, 'd', true))
        if (folder.size() + 1 + 255 <= kMaxPath)
            folders.push_back(folder);
    return folders;
}

// Gives the folder's own length when nothing is below it, so callers can subtract that length to
// get the longest tail. The tail stays the same when the folder moves.
size_t CChainChanges::LongestBelow(const CChainTreeState::Items& tree, const std::string& folder)
{
    // The paths below a folder are one run of the map's order, from "<folder>/" on.
    size_t longest = folder.size();
    // The slash matters: a neighbour such as a.txt sorts between a and a/b, and a search that
    // began at the bare folder name would stop there.
    const std::string below = folder + "/";
    for (auto it = tree.lower_bound(below); it != tree.end() && it->first.compare(0, below.size(), below) == 0; ++it)
        longest = std::max(longest, it->first.size());
    return longest;
}

bool CChainChanges::MakeFile(const std::string& path, std::string& problem)
{
    // Out of 100 files 20 are empty, 56 have 1 to 64 bytes and 24 have 1 to 4096.
    const size_t size = Chance(20) ? 0 : Chance(70) ? size_t(1 + Below(64)) : size_t(1 + Below(4096));
    // O_EXCL turns a name already taken into an error; the item there is not overwritten.
    if (!WriteBytes(path, Bytes(size), O_CREAT | O_EXCL, problem))
        return false;
    // Half of the files get an old time, the others keep the present one and succeed at once.
    return !Chance(50) || SetTime(path, OldTime(), 0, problem);
}

bool CChainChanges::MakeFolder(const std::string& path, std::string& problem)
{
    if (::mkdir(path.c_str(), 0755) != 0)
        return Failed("cannot make the folder", path, problem);
    return true;
}

bool CChainChanges::MakeLink(const std::string& path, const CChainTreeState::Items& tree, std::string& problem)
{
    // A link to an item of the tree (absolute or from the link's folder) or to nothing.
    std::string target = Pick(Paths(tree, 0, false));
    // The pick is empty in a tree without files or links, and the link then leads to a missing
    // name too. A picked item is named without its folder only when it lies beside the link; any
    // other stays absolute.
    if (target.empty() || Chance(25))
        target = "missing-" + std::to_string(Below(1000));
    else if (Chance(50) && Parent(target) == Parent(path))
        target = NameOf(target);
    if (::symlink(target.c_str(), path.c_str()) != 0)
        return Failed("cannot make the link", path, problem);
    return true;
}

// rename silently replaces a file at `to`, which eReplaceByOlder makes use of. The other callers
// choose a free name or clear the path first.
bool CChainChanges::Move(const std::string& from, const std::string& to, std::string& problem)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return Failed("cannot move", from + " to " + to, problem);
    return true;
}

// Takes a folder with all its contents; a link inside is removed itself, not what it leads to. The
// failure comes back in the error code and not in errno, so Failed does not fit here.
bool CChainChanges::Remove(const std::string& path, std::string& problem)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error)
    {
        problem = "cannot remove " + CChainTreeState::Printable(path) + ": " + error.message();
        return false;
    }
    return true;
}

bool CChainChanges::SetTime(const std::string& path, int64_t seconds, long nanoseconds, std::string& problem)
{
    // Access and modification time get the same value, and a symbolic link gets it itself, not its
    // target.
    const timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return Failed("cannot set the times of", path, problem);
    return true;
}

// The root has to exist already; items found in it serve as parents and as link targets like the
// new ones.
bool CChainChanges::MakeTree(int items, std::string& problem)
{
    CChainTreeState::Items tree;
    if (!CChainTreeState::Read(m_root, tree, problem, false))
        return false;
    for (int i = 0; i < items; ++i)
    {
        const std::vector<std::string> folders = RoomyFolders(tree);
        const std::string parent = Pick(folders);
        const std::string path = parent + "/" + FreeName(parent);
        // Of 100 draws 55 make a file, 25 a folder, 10 a symbolic link and 10 a hard link; with no
        // file to link to, the last makes a plain file.
        const uint64_t what = Below(100);
        bool bMade = false;
        if (what < 55)
            bMade = MakeFile(path, problem);
        else if (what < 80)
            bMade = MakeFolder(path, problem);
        else if (what < 90)
            bMade = MakeLink(path, tree, problem);
        else
        {
            const std::string file = Pick(Paths(tree, 'f'));
            bMade = file.empty() ? MakeFile(path, problem) : (::link(file.c_str(), path.c_str()) == 0 ||
                                                              Failed("cannot link", path, problem));
        }
        if (!bMade)
            return false;
        // Links of the tree keep "now"; files and folders are old or new by chance.
        SChainItem& item = tree[path];
        // The map is kept up by hand, without reading the disk again, and only the kind is filled
        // in, which is what Paths looks at. The ranges repeat those above and have to change with
        // them: 60 gives 'd', 85 gives 'l', 20 and 95 give 'f'.
        item.kind = what >= 55 && what < 80 ? 'd' : what >= 80 && what < 90 ? 'l' : 'f';
    }
    // Old folders too, after everything in them was made.
    for (const std::string& folder : Paths(tree, 'd', true))
        if (Chance(50) && !SetTime(folder, OldTime(), 0, problem))
            return false;
    // The pool outside: old files and folders (with their contents) to move in later.
    if (::mkdir(m_outside.c_str(), 0755) != 0 && errno != EEXIST)
        return Failed("cannot make the folder", m_outside, problem);
    // Even numbers make a folder with two files and odd ones a single file, three of each. The
    // folder's time is set last, because making a file in it would set it to the present again.
    for (int i = 0; i < 6; ++i)
    {
        const std::string path = m_outside + "/" + UniqueName();
        if (i % 2 == 0)
        {
            if (!MakeFolder(path, problem) || !MakeFile(path + "/" + FreeName(path), problem) ||
                !MakeFile(path + "/" + FreeName(path), problem) || !SetTime(path, OldTime(), 0, problem))
                return false;
        }
        else if (!MakeFile(path, problem) || !SetTime(path, OldTime(), 0, problem))
            return false;
        // eMoveIn takes items from the back and eReplaceByOlder the first file from the front.
        // Neither puts anything back, so both have to cope with an empty pool.
        m_pool.push_back(path);
    }
    return true;
}

// Returns true only after exactly `count` changes. A kind that is skipped or finds nothing to act
// on is neither counted nor logged, and another is drawn. After a failure the log holds the
// changes finished before it.
bool CChainChanges::Change(int count, std::vector<SChainChange>& log, std::string& problem)
{
    for (int made = 0; made < count;)
    {
        // Read again for each change, because the one before may have moved or removed what an
        // older list names.
        CChainTreeState::Items tree;
        if (!CChainTreeState::Read(m_root, tree, problem, false))
            return false;
        SChainChange change;
        // With a targets folder set, about a third of the draws go to links that lead into it.
        // eLinkOutside stands in the list twice and so comes up twice as often as each of the
        // other two.
        if (!m_targets.empty() && Chance(33))
        {
            static const EChainChange kLinkKinds[] = {EChainChange::eLinkOutside, EChainChange::eLinkOutside,
                                                      EChainChange::eRepointOutside, EChainChange::eUnlinkOutside};
            change.kind = kLinkKinds[Below(4)];
        }
        else
            change.kind = kEveryKind[Below(size_t(EChainChange::eCount))];
        // Giving items to arbitrary owners takes root's rights, so for other users the kind is
        // passed over, where trying it would end the run with an error.
        if ((change.kind == EChainChange::eChown && ::geteuid() != 0) ||
            (m_bWithoutChangeTime && GivenUpWithoutChangeTime(change.kind)))
            continue;
        if (!Try(change.kind, tree, change, problem))
        {
            // Try clears the text when it starts, so a text found here comes from this attempt.
            if (!problem.empty())
                return false;
            continue;  // nothing of the tree to apply it to: another kind
        }
        log.push_back(change);
        ++made;
    }
    return true;
}

// Applies one change and puts the paths it used into change.from and change.to. `tree` has to show
// the disk as it is now. A case that finds no item to act on returns false with the problem empty,
// before it has touched the disk, and Change relies on that to draw again.
bool CChainChanges::Try(EChainChange kind, const CChainTreeState::Items& tree, SChainChange& change, std::string& problem)
{
    problem.clear();
    // The destination for kinds that put something into the tree; the others ignore it. It has
    // room for one more name of any length.
    const std::string folder = Pick(RoomyFolders(tree));
    switch (kind)
    {
    case EChainChange::eCreateFile:
        change.from = folder + "/" + FreeName(folder);
        return MakeFile(change.from, problem);
    case EChainChange::eCreateFolder:
        change.from = folder + "/" + FreeName(folder);
        if (!MakeFolder(change.from, problem))
            return false;
        // None to two files. FreeName asks the disk, so the second cannot get the name of the
        // first even though `tree` knows nothing of the new folder.
        for (uint64_t i = Below(3); i > 0; --i)
            if (!MakeFile(change.from + "/" + FreeName(change.from), problem))
                return false;
        return true;
    case EChainChange::eCreateLink:
        change.from = folder + "/" + FreeName(folder);
        return MakeLink(change.from, tree, problem);
    case EChainChange::eDeleteFile:
        change.from = Pick(Paths(tree, 0));
        return !change.from.empty() && (::unlink(change.from.c_str()) == 0 || Failed("cannot remove", change.from, problem));
    case EChainChange::eDeleteFolder:
        change.from = Pick(Paths(tree, 'd'));
        return !change.from.empty() && Remove(change.from, problem);
    case EChainChange::eAppend:
        change.from = Pick(Paths(tree, 'f'));
        return !change.from.empty() && WriteBytes(change.from, Bytes(size_t(1 + Below(100))), O_APPEND, problem);
    case EChainChange::eTruncate:
    {
        // Empty files are left out, because the new size has to be smaller than the old one: a
        // file of 10 bytes ends with 0 to 9.
        std::vector<std::string> files;
        for (const std::string& path : Paths(tree, 'f'))
        {
            struct stat st = {};
            if (::lstat(path.c_str(), &st) == 0 && st.st_size > 0)
                files.push_back(path);
        }
        change.from = Pick(files);
        if (change.from.empty())
            return false;
        struct stat st = {};
        ::lstat(change.from.c_str(), &st);
        return ::truncate(change.from.c_str(), off_t(Below(uint64_t(st.st_size)))) == 0 ||
               Failed("cannot truncate", change.from, problem);
    }
    case EChainChange::eRewriteKeepingTime:
    {
        change.from = Pick(Paths(tree, 'f'));
        struct stat st = {};
        if (change.from.empty() || ::lstat(change.from.c_str(), &st) != 0)
            return false;
        // The same size where there is one, other bytes; then the times put back.
        const size_t size = st.st_size > 0 ? size_t(st.st_size) : size_t(1 + Below(16));
        std::string bytes = Bytes(size);
        bytes[0] = char(Below(256));
        // Random bytes can repeat the old content; for a file of one byte that happens once in 256
        // draws. So the first byte is compared with the old one and raised by one if equal: an old
        // A and a drawn A give B.
        if (st.st_size > 0)
        {
            const int fd = ::open(change.from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            char first = 0;
            if (fd >= 0 && ::read(fd, &first, 1) == 1 && first == bytes[0])
                bytes[0] = char(first + 1);
            if (fd >= 0)
                ::close(fd);
        }
        if (!WriteBytes(change.from, bytes, O_TRUNC, problem))
            return false;
        // Comes after the write, which set a new modification time. The change time still moves
        // on.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        return ::utimensat(AT_FDCWD, change.from.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ||
               Failed("cannot set the times of", change.from, problem);
    }
    case EChainChange::eChmod:
    {
        change.from = Chance(70) ? Pick(Paths(tree, 'f')) : Pick(Paths(tree, 'd', true));
        // An empty pick is not in the map, so this lookup also covers a tree with no item of the
        // drawn kind.
        const auto it = tree.find(change.from);
        return it != tree.end() && (::chmod(change.from.c_str(), OtherMode(it->second.kind, it->second.mode, Below(64))) == 0 ||
                                    Failed("cannot chmod", change.from, problem));
    }
    case EChainChange::eChown:
    {
        static const uid_t kIds[] = {0, 1, 2, 65534, 4321};
        change.from = Pick(Chance(20) ? Paths(tree, 'd', true) : Paths(tree, 0));
        const auto it = tree.find(change.from);
        if (it == tree.end())
            return false;
        uid_t uid = kIds[Below(5)];
        gid_t gid = kIds[Below(5)];
        // Drawing the present owner and group would change nothing, so the user is replaced: 0 and
        // 0 drawn for an item of 0 and 0 become 4321 and 0, and an item already owned by 4321 gets
        // 1.
        if (uid == it->second.uid && gid == it->second.gid)
            uid = it->second.uid == 4321 ? 1 : 4321;
        return ::lchown(change.from.c_str(), uid, gid) == 0 || Failed("cannot chown", change.from, problem);
    }
    case EChainChange::eTimeIntoPast:
        change.from = Pick(Chance(80) ? Paths(tree, 0) : Paths(tree, 'd', true));
        return !change.from.empty() && SetTime(change.from, OldTime(), long(Below(1000000000)), problem);
    case EChainChange::eRenameFile:
        change.from = Pick(Paths(tree, 0));
        change.to = Parent(change.from) + "/" + FreeName(Parent(change.from));
        return !change.from.empty() && Move(change.from, change.to, problem);
    case EChainChange::eMoveFile:
    {
        change.from = Pick(Paths(tree, 0));
        // Within one folder this would be a rename, which is a kind of its own.
        if (change.from.empty() || folder == Parent(change.from))
            return false;
        // The same name where the other folder has none of it.
        change.to = folder + "/" + NameOf(change.from);
        // Half of the moves keep the name. A name that is taken must not be kept, since rename
        // would replace the file there.
        if (tree.count(change.to) || Chance(50))
            change.to = folder + "/" + FreeName(folder);
        return Move(change.from, change.to, problem);
    }
    case EChainChange::eRenameFolder:
    case EChainChange::eMoveFolder:
    {
        change.from = Pick(Paths(tree, 'd'));
        if (change.from.empty())
            return false;
        const std::string parent = kind == EChainChange::eRenameFolder ? Parent(change.from) : folder;
        // rename refuses to put a folder into itself or below itself. A move also turns down the
        // folder's present parent, where it would only be a rename.
        if (CChainTreeState::IsAtOrBelow(parent, change.from) || (kind == EChainChange::eMoveFolder && parent == Parent(change.from)))
            return false;
        change.to = parent + "/" + (kind == EChainChange::eMoveFolder && Chance(50) ? NameOf(change.from) : FreeName(parent));
        // Everything below moves along, so the longest path decides. With /r/a/b/c (8 bytes) below
        // /r/a (4) and /r/dd/a (7) as the new place, 8 - 4 + 7 = 11 is the length of /r/dd/a/b/c.
        // The lookup matters when the old name was kept.
        if (tree.count(change.to) || LongestBelow(tree, change.from) - change.from.size() + change.to.size() > kMaxPath)
            return false;
        return Move(change.from, change.to, problem);
    }
    case EChainChange::eSwapFolders:
    case EChainChange::eRotateFolders:
    {
        const std::vector<std::string> folders = Paths(tree, 'd');
        change.from = Pick(folders);
        change.to = Pick(folders);
        // Covers one folder drawn twice as well as one inside the other, either way round; such a
        // pair cannot trade places.
        if (change.from.empty() || CChainTreeState::IsAtOrBelow(change.from, change.to) ||
            CChainTreeState::IsAtOrBelow(change.to, change.from))
            return false;
        // Each folder's longest tail is measured without the folder's own path, then added to the
        // path it is about to get.
        const size_t longestFrom = LongestBelow(tree, change.from) - change.from.size();
        const size_t longestTo = LongestBelow(tree, change.to) - change.to.size();
        if (change.to.size() + longestFrom > kMaxPath || change.from.size() + longestTo > kMaxPath)
            return false;
        // A rotation deletes the folder at `to` and puts the one at `from` in its place, so one
        // path disappears and the other shows a different folder's contents.
        if (kind == EChainChange::eRotateFolders)
            return Remove(change.to, problem) && Move(change.from, change.to, problem);
        // A swap by plain renames needs a third place. It lies outside the root, and the counter
        // keeps its name from being used twice.
        const std::string middle = m_outside + "/swap" + std::to_string(++m_names);
        return Move(change.from, middle, problem) && Move(change.to, change.from, problem) &&
               Move(middle, change.to, problem);
    }
    case EChainChange::eFileToFolder:
        change.from = Pick(Paths(tree, 'f'));
        // 256 stands for the slash and the longest name of the file that goes into the new folder.
        if (change.from.empty() || change.from.size() + 256 > kMaxPath)
            return false;
        return ::unlink(change.from.c_str()) == 0 ? MakeFolder(change.from, problem) &&
                                                         MakeFile(change.from + "/" + FreeName(change.from), problem)
                                                   : Failed("cannot remove", change.from, problem);
    case EChainChange::eFolderToFile:
        change.from = Pick(Paths(tree, 'd'));
        // The folder has to be gone first, because MakeFile only creates at a free path.
        return !change.from.empty() && Remove(change.from, problem) && MakeFile(change.from, problem);
    case EChainChange::eAddHardLink:
        // `from` is the name that exists and `to` the new one; afterwards both lead to the same
        // file.
        change.from = Pick(Paths(tree, 'f'));
        change.to = folder + "/" + FreeName(folder);
        return !change.from.empty() && (::link(change.from.c_str(), change.to.c_str()) == 0 ||
                                        Failed("cannot link", change.to, problem));
    case EChainChange::eRemoveHardLink:
    {
        std::vector<std::string> linked;
        for (const std::string& path : Paths(tree, 'f'))
        {
            struct stat st = {};
            // With more than one link the content lives on under another name after this one is
            // removed.
            if (::lstat(path.c_str(), &st) == 0 && st.st_nlink > 1)
                linked.push_back(path);
        }
        change.from = Pick(linked);
        return !change.from.empty() && (::unlink(change.from.c_str()) == 0 || Failed("cannot remove", change.from, problem));
    }
    case EChainChange::eRetargetLink:
    {
        change.from = Pick(Paths(tree, 'l'));
        if (change.from.empty())
            return false;
        const std::string old = tree.at(change.from).data;
        if (::unlink(change.from.c_str()) != 0)
            return Failed("cannot remove", change.from, problem);
        // The text of a link cannot be edited in place, so the link is removed and made again.
        // Adding a suffix to the old text makes sure that the two differ.
        const std::string target = old + "-" + std::to_string(++m_names);
        return ::symlink(target.c_str(), change.from.c_str()) == 0 || Failed("cannot make the link", change.from, problem);
    }
    case EChainChange::eReplaceByOlder:
    {
        // An old file of the pool, or else a file of the tree, over another file.
        change.to = Pick(Paths(tree, 'f'));
        if (change.to.empty())
            return false;
        // Stops at the first regular file, as soon as `from` is set. It leaves the pool before the
        // move, so it cannot be taken twice.
        for (size_t i = 0; i < m_pool.size() && change.from.empty(); ++i)
        {
            struct stat st = {};
            if (::lstat(m_pool[i].c_str(), &st) == 0 && S_ISREG(st.st_mode))
            {
                change.from = m_pool[i];
                m_pool.erase(m_pool.begin() + long(i));
            }
        }
        if (change.from.empty())
            change.from = Pick(Paths(tree, 'f'));
        // A pick from the tree can be the very file to replace; false without a problem then makes
        // Change draw again.
        return change.from != change.to && Move(change.from, change.to, problem);
    }
    case EChainChange::eRewriteInPlace:
    case EChainChange::eRewriteLinkedInPlace:
    {
        std::vector<std::string> files;
        for (const std::string& path : Paths(tree, 'f'))
        {
            struct stat st = {};
            // The linked kind takes only files with a second name, so that one rewrite shows under
            // several paths.
            if (kind == EChainChange::eRewriteInPlace || (::lstat(path.c_str(), &st) == 0 && st.st_nlink > 1))
                files.push_back(path);
        }
        change.from = Pick(files);
        return !change.from.empty() && RewriteInPlace(change.from, problem);
    }
    case EChainChange::eRemakeLinkKeepingTime:
    {
        change.from = Pick(Paths(tree, 'l'));
        struct stat st = {};
        if (change.from.empty() || ::lstat(change.from.c_str(), &st) != 0)
            return false;
        // Shorter or longer by chance, never of the same length.
        const std::string old = tree.at(change.from).data;
        // missing-12 (10 bytes) becomes missi (5), or gets a suffix such as -7. The size lstat
        // gives for a link is the length of its text, so the size differs although the times are
        // put back. A text of one byte can only grow.
        const std::string target = old.size() > 1 && Chance(50) ? old.substr(0, old.size() / 2)
                                                                : old + "-" + std::to_string(++m_names);
        if (::unlink(change.from.c_str()) != 0)
            return Failed("cannot remove", change.from, problem);
        if (::symlink(target.c_str(), change.from.c_str()) != 0)
            return Failed("cannot make the link", change.from, problem);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        return ::utimensat(AT_FDCWD, change.from.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ||
               Failed("cannot set the times of", change.from, problem);
    }
    case EChainChange::eLinkOutside:
    case EChainChange::eRepointOutside:
    {
        // Repointing takes any link of the tree, including one that did not lead to the targets
        // folder before.
        change.from = kind == EChainChange::eLinkOutside ? folder + "/" + FreeName(folder) : Pick(Paths(tree, 'l'));
        CChainTreeState::Items targets;
        if (change.from.empty() || !CChainTreeState::Read(m_targets, targets, problem, false))
            return false;
        std::vector<std::string> paths = Paths(targets, 'd', true);
        for (const std::string& path : Paths(targets, 0))
            paths.push_back(path);
        // Often into or above what another link leads to: one link's target inside another's.
        std::vector<std::string> nested;
        for (const std::string& link : Paths(tree, 'l'))
        {
            const std::string& target = tree.at(link).data;
            // A link to the targets folder itself is passed over: its parent would lie outside
            // that folder, and all that is below is in `paths` already.
            if (target == m_targets || !CChainTreeState::IsAtOrBelow(target, m_targets))
                continue;
            // For a link to T/a/b this adds T/a, and the loop below adds each item under T/a/b.
            nested.push_back(Parent(target));
            for (auto it = targets.upper_bound(target + "/");
                 it != targets.end() && CChainTreeState::IsAtOrBelow(it->first, target); ++it)
                nested.push_back(it->first);
        }
        change.to = Pick(!nested.empty() && Chance(50) ? nested : paths);
        // The old link goes only after the targets were read and one was chosen, so a failed read
        // leaves it in place.
        if (kind == EChainChange::eRepointOutside && ::unlink(change.from.c_str()) != 0)
            return Failed("cannot remove", change.from, problem);
        return ::symlink(change.to.c_str(), change.from.c_str()) == 0 || Failed("cannot make the link", change.from, problem);
    }
    case EChainChange::eUnlinkOutside:
    {
        std::vector<std::string> links;
        // Chosen by the text of the link, so one whose target no longer exists counts too.
        // Removing it leaves the target alone.
        for (const std::string& link : Paths(tree, 'l'))
            if (CChainTreeState::IsAtOrBelow(tree.at(link).data, m_targets))
                links.push_back(link);
        change.from = Pick(links);
        return !change.from.empty() && (::unlink(change.from.c_str()) == 0 || Failed("cannot remove", change.from, problem));
    }
    case EChainChange::eMoveIn:
        if (m_pool.empty())
            return false;
        change.from = m_pool.back();
        change.to = folder + "/" + FreeName(folder);
        m_pool.pop_back();
        return Move(change.from, change.to, problem);
    // Change never draws this kind, because the mode has to be given back later; MakeUnreadable
    // does it instead.
    case EChainChange::eMakeUnreadable:
    case EChainChange::eCount: break;
    }
    return false;
}

// Takes all permissions from one file or folder below the root and keeps its path and mode. There
// is room for one item, so GiveBackPermissions has to run before the next call, and before the
// item is moved or deleted, since it is found again by its path. False with an empty problem means
// that the tree held neither a file nor a folder. A process run by root can usually read the item
// all the same.
bool CChainChanges::MakeUnreadable(SChainChange& change, std::string& problem)
{
    problem.clear();
    CChainTreeState::Items tree;
    if (!CChainTreeState::Read(m_root, tree, problem, false))
        return false;
    std::vector<std::string> paths = Paths(tree, 'd');
    for (const std::string& path : Paths(tree, 'f'))
        paths.push_back(path);
    change = SChainChange();
    change.kind = EChainChange::eMakeUnreadable;
    change.from = Pick(paths);
    if (change.from.empty())
        return false;
    m_closed = change.from;
    m_closedMode = tree.at(change.from).mode;
    return ::chmod(m_closed.c_str(), 0) == 0 || Failed("cannot chmod", m_closed, problem);
}

// True when nothing is closed, so it can be called whether or not MakeUnreadable ran.
bool CChainChanges::GiveBackPermissions(std::string& problem)
{
    if (m_closed.empty())
        return true;
    const std::string closed = m_closed;
    // Cleared before the chmod, so a failure is reported once and a second call does nothing.
    m_closed.clear();
    return ::chmod(closed.c_str(), m_closedMode) == 0 || Failed("cannot chmod", closed, problem);
}
