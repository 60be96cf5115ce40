// The main road through the product: a full scan, the phase after it, changes to the tree, an
// incremental scan. The incremental must collect exactly what changed, including what
// incremental backups classically miss, and name what was deleted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <thread>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Count(const std::map<std::string, int>& paths, const std::string& path)
{
    const auto it = paths.find(path);
    return it == paths.end() ? 0 : it->second;
}

bool HasMarker(const std::vector<std::string>& markers, const std::string& marker)
{
    for (const std::string& m : markers)
        if (m == marker)
            return true;
    return false;
}

void Write(const std::string& path, const std::string& text) { CTempAgentHome::WriteFile(path, text); }

void MakeFolder(const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)) << path; }

// Sets the modification (and access) time of a path, seconds and nanoseconds.
void SetTime(const std::string& path, time_t seconds, long nanoseconds = 0)
{
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

bool JournalHas(const std::vector<std::string>& journal, const std::string& start)
{
    for (const std::string& line : journal)
        if (line.compare(0, start.size(), start) == 0)
            return true;
    return false;
}

const time_t kOld = 946684800;  // 2000-01-01: an old modification time a move or copy keeps

class AcceptanceRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string t = home.Tree();
        MakeFolder(t + "/a");
        for (const char* name : {"keep.txt", "mod.txt", "del.txt", "ren_old.txt", "perm.txt", "own.txt"})
            Write(t + "/a/" + name, std::string("content of ") + name);
        MakeFolder(t + "/b");
        MakeFolder(t + "/b/sub");
        Write(t + "/b/x.txt", "x");
        Write(t + "/b/sub/y.txt", "y");
        MakeFolder(t + "/c");
        Write(t + "/c/inside.txt", "inside");
        Write(t + "/d", "a file that becomes a folder");
        Write(t + "/target1", "first target");
        Write(t + "/target2", "second target");
        ASSERT_EQ(0, ::symlink("target1", (t + "/link").c_str()));
        // Everything old, so only what the changes touch counts as changed by its times.
        for (const char* path : {"/a/keep.txt", "/a/mod.txt", "/a/del.txt", "/a/ren_old.txt", "/a/perm.txt", "/a/own.txt",
                                 "/b/x.txt", "/b/sub/y.txt", "/c/inside.txt", "/d", "/target1", "/target2"})
            SetTime(t + path, kOld);
        outside = t.substr(0, t.rfind('/')) + "/outside";
        MakeFolder(outside);
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        AcceptanceHome::LetTheSecondPass();
    }

    AcceptanceHome home;
    std::string outside;
};

TEST_F(AcceptanceRoad, FullThenIncrementalCollectsExactlyWhatChanged)
{
    const std::string t = home.Tree();
    // The full scan collects every item of the tree.
    ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "skerro: scan phase finished; outcome sent to the job manager")) << home.Out() << home.Err();
    std::map<std::string, int> full = home.CollectedPaths(1);
    for (const char* path : {"", "/a", "/a/keep.txt", "/a/mod.txt", "/a/del.txt", "/b", "/b/sub", "/b/sub/y.txt", "/c",
                             "/c/inside.txt", "/d", "/link", "/target1"})
        EXPECT_EQ(1, Count(full, t + path)) << t + path;
    const std::vector<std::string> fullJournal = home.Journal(1001);
    EXPECT_TRUE(JournalHas(fullJournal, "setNumStreams 1")) << testing::PrintToString(fullJournal);
    EXPECT_TRUE(JournalHas(fullJournal, "setUncompBytesToXfer ")) << testing::PrintToString(fullJournal);
    EXPECT_TRUE(JournalHas(fullJournal, "complete 1 1")) << testing::PrintToString(fullJournal);
    ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
    const long long reference = home.LastReferenceTime();
    ASSERT_GT(reference, 0) << testing::PrintToString(fullJournal);
    AcceptanceHome::Outcome("full scan: " + std::to_string(full.size()) + " items collected, reference time " +
                            std::to_string(reference));

    // The changes, all after the full scan's reference time.
    Write(t + "/a/new.txt", "new");
    {
        FILE* file = std::fopen((t + "/a/mod.txt").c_str(), "a");
        ASSERT_TRUE(file);
        std::fputs(" and more", file);
        std::fclose(file);
    }
    ASSERT_EQ(0, ::unlink((t + "/a/del.txt").c_str()));
    ASSERT_EQ(0, ::rename((t + "/a/ren_old.txt").c_str(), (t + "/a/ren_new.txt").c_str()));
    ASSERT_EQ(0, ::rename((t + "/b").c_str(), (t + "/b2").c_str()));
    ASSERT_EQ(0, ::unlink((t + "/c/inside.txt").c_str()));
    ASSERT_EQ(0, ::rmdir((t + "/c").c_str()));
    Write(t + "/c", "a folder that became a file");
    ASSERT_EQ(0, ::unlink((t + "/d").c_str()));
    MakeFolder(t + "/d");
    Write(t + "/d/z.txt", "z");
    // Moved in and copied in, both keeping an old modification time.
    Write(outside + "/moved.txt", "moved");
    SetTime(outside + "/moved.txt", kOld);
    ASSERT_EQ(0, ::rename((outside + "/moved.txt").c_str(), (t + "/a/moved.txt").c_str()));
    Write(t + "/a/copied.txt", "copied");
    SetTime(t + "/a/copied.txt", kOld);
    // A symbolic link pointed elsewhere.
    ASSERT_EQ(0, ::unlink((t + "/link").c_str()));
    ASSERT_EQ(0, ::symlink("target2", (t + "/link").c_str()));
    // Only the permissions, only the owner.
    ASSERT_EQ(0, ::chmod((t + "/a/perm.txt").c_str(), 0600));
    const bool root = ::geteuid() == 0;
    if (root)
    {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nullptr, nobody);
        ASSERT_EQ(0, ::chown((t + "/a/own.txt").c_str(), nobody->pw_uid, nobody->pw_gid));
    }
    // A change within the second of the reference time, and one with a time in the future.
    Write(t + "/a/same_second.txt", "written in the reference second");
    SetTime(t + "/a/same_second.txt", time_t(reference), 300000000);
    Write(t + "/a/future.txt", "future");
    SetTime(t + "/a/future.txt", time_t(reference) + 365 * 24 * 3600);

    ASSERT_EQ(0, home.Scan(1002, 2, {"-incimage"})) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "skerro: scan phase finished; outcome sent to the job manager")) << home.Out() << home.Err();
    std::vector<std::string> markers;
    std::map<std::string, int> inc = home.CollectedPaths(2, &markers);

    // Every new or changed file exactly once.
    std::vector<std::string> changed = {"/a/new.txt", "/a/mod.txt", "/a/ren_new.txt", "/b2/x.txt", "/b2/sub/y.txt", "/c",
                                        "/d/z.txt", "/a/moved.txt", "/a/copied.txt", "/link", "/a/perm.txt",
                                        "/a/same_second.txt", "/a/future.txt"};
    if (root)
        changed.push_back("/a/own.txt");
    for (const std::string& path : changed)
        EXPECT_EQ(1, Count(inc, t + path)) << "changed item " << t + path << " collected " << Count(inc, t + path) << " times";
    // New folders are items; a folder whose own times did not change but that holds collected
    // items (the sub-folder of a renamed folder) is among the ancestor lines, so the backup can
    // recreate it. Unchanged files are in no collect file.
    for (const char* path : {"/b2", "/d"})
        EXPECT_EQ(1, Count(inc, t + path)) << t + path;
    EXPECT_TRUE(Count(inc, t + "/b2/sub") == 1 || HasMarker(markers, "?f?" + t + "/b2/sub")) << testing::PrintToString(markers);
    for (const char* path : {"/a/keep.txt", "/target1", "/target2"})
        EXPECT_EQ(0, Count(inc, t + path)) << "unchanged " << t + path;
    for (const auto& entry : inc)
        EXPECT_EQ(1, entry.second) << entry.first << " collected more than once";

    // What was deleted: one line each, the folder once (its content goes with it).
    std::map<std::string, int> deleted;
    for (const std::string& marker : markers)
        if (marker.compare(0, 3, "??d") == 0 || marker.compare(0, 3, "??D") == 0)
            ++deleted[marker];
    const std::map<std::string, int> expected = {
        {"??d" + t + "/a/del.txt", 1}, {"??d" + t + "/a/ren_old.txt", 1}, {"??D" + t + "/b", 1},
        {"??D" + t + "/c", 1},         {"??d" + t + "/d", 1}};
    EXPECT_EQ(expected, deleted) << testing::PrintToString(markers);

    const std::vector<std::string> incJournal = home.Journal(1002);
    EXPECT_TRUE(JournalHas(incJournal, "setNumStreams 1")) << testing::PrintToString(incJournal);
    EXPECT_TRUE(JournalHas(incJournal, "complete 1 1")) << testing::PrintToString(incJournal);
    ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();
    EXPECT_GE(home.LastReferenceTime(), reference);
    AcceptanceHome::Outcome("incremental scan: " + std::to_string(inc.size()) + " items collected, " +
                            std::to_string(deleted.size()) + " deletions named");
}
}  // namespace
