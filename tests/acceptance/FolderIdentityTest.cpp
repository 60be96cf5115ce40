// Folders moved, swapped or replaced between a full scan and an incremental, on both roads (the
// flat image and the SQLite change store). What moves with a folder keeps its modification and
// change times, and after a swap or a rotation its new paths are all in the previous image: only
// the folder's identity tells that another folder stands at the path. The incremental must
// collect every path whose content differs from what the previous backup holds there, so that
// replaying the chain (the full, then the incremental's deletions and collected paths) gives the
// tree as it is; an unchanged sibling stays out; and the next incremental, with nothing changed,
// collects none of it again. The same holds for a file system put in place of another at a
// folder (backup disks rotated at one mount point), and for a file put in place of another by a
// rename or by a bind mount from another file system where the subclient selects without the
// change time.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
const time_t kOld = 946684800;  // 2000-01-01: times a move keeps, older than any reference time

void Write(const std::string& path, const std::string& text) { CTempAgentHome::WriteFile(path, text); }

void MakeFolder(const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)) << path; }

void Rename(const std::string& from, const std::string& to)
{
    ASSERT_EQ(0, ::rename(from.c_str(), to.c_str())) << from << " -> " << to << ": " << strerror(errno);
}

void RemoveTree(const std::string& path)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    ASSERT_FALSE(error) << path << ": " << error.message();
}

// A folder's files (each named and filled after the folder's tag, so that no two folders hold
// the same content at one name), a sub-folder two levels deep and a hard link whose other name
// lies in the unchanged folder "keep".
void FillFolder(const std::string& folder, const std::string& tag, const std::string& keep)
{
    MakeFolder(folder);
    MakeFolder(folder + "/sub");
    MakeFolder(folder + "/sub/deep");
    Write(folder + "/f", "f of " + tag);
    Write(folder + "/only_" + tag, "only in " + tag);
    Write(folder + "/sub/g", "g of " + tag);
    Write(folder + "/sub/deep/h", "h of " + tag);
    Write(keep + "/linked_" + tag, "hard-linked from " + tag);
    ASSERT_EQ(0, ::link((keep + "/linked_" + tag).c_str(), (folder + "/hl").c_str()));
}

// What the backup holds of an entry: its kind and content.
std::map<std::string, std::string> Contents(const std::string& root)
{
    std::map<std::string, std::string> contents;
    for (const std::string& path : AcceptanceHome::TreePaths(root))
    {
        struct stat st = {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        contents[path] = S_ISDIR(st.st_mode) ? std::string("folder") : "file " + CTempAgentHome::ReadFile(path);
    }
    return contents;
}

// Gives every entry below the root the old times (the change time stays that of the fixture's
// making, before the full scan).
void MakeOld(const std::string& root)
{
    for (const std::string& path : AcceptanceHome::TreePaths(root))
        CTempAgentHome::SetModificationTime(path, kOld);
}

struct SRoad
{
    const char* name;
    bool bSQLite;
};

struct SShape
{
    const char* name;
    // The change, after the full (t: the tree; outside: a folder beside it, made with the tree).
    std::function<void(const std::string& t, const std::string& outside)> change;
    // Extra "subclient add" arguments.
    std::vector<std::string> subclient = {};
    // The fixture mounts twin file systems (MountTwins).
    bool bTwinFileSystems = false;
};

// Two file systems made the same way, so that their folders and files have the same inode
// numbers (tmpfs numbers them per file system): one mounted at data/e, the other beside the tree
// at outside/twin. Each holds sub/f, of the same size. Empty when done, else why not.
std::string MountTwins(const std::string& t, const std::string& outside)
{
    const std::string e = t + "/data/e";
    const std::string twin = outside + "/twin";
    if (::mkdir(e.c_str(), 0755) != 0 || ::mkdir(twin.c_str(), 0755) != 0)
        return std::string("cannot make the mount points: ") + strerror(errno);
    if (::mount("skerro-one", e.c_str(), "tmpfs", 0, "mode=0755") != 0 ||
        ::mount("skerro-two", twin.c_str(), "tmpfs", 0, "mode=0755") != 0)
        return std::string("cannot mount a tmpfs (needs root): ") + strerror(errno);
    for (const std::string& root : {e, twin})
    {
        if (::mkdir((root + "/sub").c_str(), 0755) != 0)
            return std::string("cannot make a folder on the tmpfs: ") + strerror(errno);
        CTempAgentHome::WriteFile(root + "/sub/f", root == e ? "one" : "two");
    }
    // The premise: neither inode numbers nor sizes tell the twins apart, only their devices.
    for (const char* entry : {"", "/sub", "/sub/f"})
    {
        struct stat one = {}, two = {};
        if (::lstat((e + entry).c_str(), &one) != 0 || ::lstat((twin + entry).c_str(), &two) != 0)
            return std::string("cannot read the twins: ") + strerror(errno);
        if (one.st_ino != two.st_ino || one.st_size != two.st_size || one.st_dev == two.st_dev)
            return std::string("this kernel's tmpfs does not number inodes per file system (") + entry + ")";
    }
    return std::string();
}

void UnmountTwins(const std::string& t, const std::string& outside)
{
    for (const std::string& at : {t + "/data/e", outside + "/twin"})
        while (::umount2(at.c_str(), MNT_DETACH) == 0)
        {
        }
}

const SRoad kRoads[] = {{"FlatImage", false}, {"SQLiteStore", true}};

const SShape kShapes[] = {
    {"Swap",
     [](const std::string& t, const std::string&) {
         Rename(t + "/data/a", t + "/data/t");
         Rename(t + "/data/b", t + "/data/a");
         Rename(t + "/data/t", t + "/data/b");
     }},
    {"Rotation",
     [](const std::string& t, const std::string&) {
         RemoveTree(t + "/data/b");
         Rename(t + "/data/a", t + "/data/b");
     }},
    // mv -T: a folder of the same name and older times from outside takes the emptied folder's
    // place (rename replaces an empty folder).
    {"FolderReplacedByFolder",
     [](const std::string& t, const std::string& outside) {
         for (const char* entry : {"f", "only_a", "sub", "hl"})
             RemoveTree(t + "/data/a/" + entry);
         Rename(outside + "/a", t + "/data/a");
     }},
    // mv -f: a file replaced by an older one. The rename gives the moved file a new change time
    // on the file systems this agent runs on, which the incremental takes as a change.
    {"FileReplacedByOlderFile",
     [](const std::string& t, const std::string& outside) { Rename(outside + "/older", t + "/data/a/f"); }},
    // The same where the subclient selects without the change time (unixCtime=false): the rename's
    // change time counts for nothing, and the file put there has the size of the one it replaces.
    {"FileReplacedByOlderFileWithoutChangeTime",
     [](const std::string& t, const std::string& outside) { Rename(outside + "/same_size", t + "/data/a/f"); },
     {"--option", "unixCtime=false"}},
    // A file system put in place of another at a folder (umount, then the other mounted there):
    // the same inode numbers, sizes and older times; only the device differs.
    {"FileSystemSwappedAtAFolder",
     [](const std::string& t, const std::string& outside) {
         ASSERT_EQ(0, ::umount2((t + "/data/e").c_str(), 0)) << strerror(errno);
         ASSERT_EQ(0, ::mount((outside + "/twin").c_str(), (t + "/data/e").c_str(), nullptr, MS_BIND, nullptr))
             << strerror(errno);
     },
     {},
     true},
    // A file of the other file system bind-mounted over a file of the same inode number, size and
    // older times, where the subclient selects without the change time: only the file's device
    // tells it.
    {"FileOfAnotherFileSystemMountedOverAFileWithoutChangeTime",
     [](const std::string& t, const std::string& outside) {
         ASSERT_EQ(0, ::mount((outside + "/twin/sub/f").c_str(), (t + "/data/e/sub/f").c_str(), nullptr, MS_BIND, nullptr))
             << strerror(errno);
     },
     {"--option", "unixCtime=false"},
     true},
};

class AcceptanceFolderIdentity : public ::testing::TestWithParam<std::tuple<SRoad, SShape>>
{
protected:
    void SetUp() override
    {
        t = home.Tree();
        outside = home.Base() + "/outside";
        MakeFolder(t + "/data");
        MakeFolder(t + "/data/keep");
        Write(t + "/data/keep/unchanged", "unchanged");
        FillFolder(t + "/data/a", "a", t + "/data/keep");
        FillFolder(t + "/data/b", "b", t + "/data/keep");
        MakeFolder(outside);
        FillFolder(outside + "/a", "outside", t + "/data/keep");
        Write(outside + "/older", "an older file");
        Write(outside + "/same_size", "f of z");
        const SShape& shape = std::get<1>(GetParam());
        if (shape.bTwinFileSystems)
        {
            bMounted = true;
            const std::string why = MountTwins(t, outside);
            if (!why.empty())
                GTEST_SKIP() << why;
        }
        MakeOld(t);
        MakeOld(outside);
        ASSERT_TRUE(home.DefineSubclient(shape.subclient)) << home.Err();
        if (std::get<0>(GetParam()).bSQLite)
            Write(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
        // Everything made so far changed before the full's reference time.
        AcceptanceHome::LetTheSecondPass();
    }

    void TearDown() override
    {
        if (bMounted)
            UnmountTwins(t, outside);
    }

    // Applies the deletions and collected paths of an incremental to what the backup holds (the
    // tree's: the collect files also name the agent home's folder, which lies beside the tree).
    void Replay(std::map<std::string, std::string>& backup, const std::map<std::string, int>& collected,
                const std::vector<std::string>& markers, const std::map<std::string, std::string>& now)
    {
        for (const std::string& marker : markers)
        {
            if (marker.compare(0, 3, "??D") != 0 && marker.compare(0, 3, "??d") != 0)
                continue;
            const std::string path = marker.substr(3);
            for (auto it = backup.begin(); it != backup.end();)
                it = it->first == path || it->first.compare(0, path.size() + 1, path + "/") == 0 ? backup.erase(it)
                                                                                                   : std::next(it);
        }
        for (const auto& entry : collected)
        {
            if (entry.first != t && entry.first.compare(0, t.size() + 1, t + "/") != 0)
                continue;
            const auto found = now.find(entry.first);
            ASSERT_NE(now.end(), found) << "collected but not in the tree: " << entry.first;
            backup[entry.first] = found->second;
        }
    }

    AcceptanceHome home;
    std::string t;
    std::string outside;
    bool bMounted = false;
};

TEST_P(AcceptanceFolderIdentity, IncrementalCollectsWhatMovedWithAFolder)
{
    const SShape& shape = std::get<1>(GetParam());
    ASSERT_EQ(0, home.Scan(8001, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(8001, 1)) << home.Err();
    // The fixture is eligible: the full holds every entry of the tree.
    std::map<std::string, std::string> backup = Contents(t);
    const std::map<std::string, int> full = home.CollectedPaths(1);
    for (const auto& entry : backup)
        ASSERT_EQ(1u, full.count(entry.first)) << "the full did not collect " << entry.first;

    shape.change(t, outside);
    ASSERT_FALSE(HasFatalFailure());
    const std::map<std::string, std::string> now = Contents(t);
    // The changes lie before the incremental's reference time, so that the next one does not take
    // them as changes of its own.
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(8002, 2, {"-incimage"})) << home.Err();
    std::vector<std::string> markers;
    const std::map<std::string, int> inc = home.CollectedPaths(2, &markers);

    // Every path whose content differs from what the backup holds there is collected.
    std::vector<std::string> missed;
    for (const auto& entry : now)
    {
        const auto held = backup.find(entry.first);
        if ((held == backup.end() || held->second != entry.second) && !inc.count(entry.first))
            missed.push_back(entry.first);
    }
    EXPECT_TRUE(missed.empty()) << "not collected though changed:\n" << AcceptanceHome::Joined(missed);
    // The control: the unchanged sibling stays out.
    EXPECT_EQ(0u, inc.count(t + "/data/keep/unchanged"));

    // The chain restores the tree: the full, then the incremental's deletions and collections.
    Replay(backup, inc, markers, now);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> wrong;
    for (const auto& entry : now)
    {
        const auto held = backup.find(entry.first);
        if (held == backup.end() || held->second != entry.second)
            wrong.push_back(entry.first);
    }
    for (const auto& entry : backup)
        if (!now.count(entry.first))
            wrong.push_back(entry.first + " (gone from the tree)");
    EXPECT_TRUE(wrong.empty()) << "the chain restores these wrong:\n"
                               << AcceptanceHome::Joined(wrong) << "markers:\n"
                               << AcceptanceHome::Joined(markers);

    // The incremental's image records the folders as they are now: nothing changed since, so
    // the next incremental collects none of it again.
    ASSERT_TRUE(home.FinishBackupPhase(8002, 2)) << home.Err();
    ASSERT_EQ(0, home.Scan(8003, 2, {"-incimage"})) << home.Err();
    std::vector<std::string> again;
    for (const auto& entry : home.CollectedPaths(2))
        if (entry.first.compare(0, t.size() + 6, t + "/data/") == 0)
            again.push_back(entry.first);
    EXPECT_TRUE(again.empty()) << "collected again without a change:\n" << AcceptanceHome::Joined(again);
    AcceptanceHome::Outcome(std::string(shape.name) + ": " + std::to_string(inc.size()) + " items collected, " +
                            std::to_string(markers.size()) + " markers");
}

INSTANTIATE_TEST_SUITE_P(Acceptance, AcceptanceFolderIdentity,
                         ::testing::Combine(::testing::ValuesIn(kRoads), ::testing::ValuesIn(kShapes)),
                         [](const ::testing::TestParamInfo<std::tuple<SRoad, SShape>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
}  // namespace
