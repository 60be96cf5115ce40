// Snapshot catalogs as a user runs them: skerro-admin defines the subclient and takes a snapshot
// of the tree, the live tree changes, and skerro catalogs the snapshot ("-snap"). The collect
// files name source paths and hold what the snapshot holds; the reuse file and the manager's
// calls follow the catalog's contract.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The manager's calls of a job's journal, without their arguments.
std::vector<std::string> ManagerCalls(const std::vector<std::string>& journal)
{
    std::vector<std::string> calls;
    for (const std::string& line : journal)
        if (StartsWith(line, "SnapMgr::"))
            calls.push_back(line.substr(9, line.find(' ') == std::string::npos ? std::string::npos : line.find(' ') - 9));
    return calls;
}

std::string JournalLine(const std::vector<std::string>& journal, const std::string& start)
{
    for (const std::string& line : journal)
        if (StartsWith(line, start))
            return line;
    return "";
}

class AcceptanceSnapCatalog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/b").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/a/f1", "one\n");
        CTempAgentHome::WriteFile(t + "/a/gone", "x\n");
        CTempAgentHome::WriteFile(t + "/b/f2", "two\n");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    }

    int TakeSnapshot(long long job, const std::string& source)
    {
        return home.Admin({"snapshot", "take", "--job", std::to_string(job), "--source", source});
    }

    // The live tree after the snapshot: a file grows, one is added, one is deleted.
    void ChangeLiveTree()
    {
        CTempAgentHome::WriteFile(t + "/a/f1", "one, and later more\n");
        CTempAgentHome::WriteFile(t + "/a/new", "new\n");
        ASSERT_EQ(0, ::unlink((t + "/a/gone").c_str()));
    }

    AcceptanceHome home;
    std::string t;
};
}  // namespace

TEST_F(AcceptanceSnapCatalog, CatalogsTheSnapshotUnderSourcePathsAndKeepsItMounted)
{
    ASSERT_EQ(0, TakeSnapshot(7001, t)) << home.Err();
    ChangeLiveTree();
    ASSERT_EQ(0, home.Scan(7001, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();

    std::vector<std::string> markers;
    const std::map<std::string, int> items = home.CollectedPaths(2, &markers);
    // Source paths, as the snapshot holds them: the deleted file is there, the new one is not.
    for (const std::string& path : {t, t + "/a", t + "/a/f1", t + "/a/gone", t + "/b", t + "/b/f2"})
        EXPECT_EQ(1u, items.count(path)) << path << "\n" << testing::PrintToString(items);
    EXPECT_EQ(0u, items.count(t + "/a/new"));
    for (const auto& item : items)
        EXPECT_FALSE(Contains(item.first, "/Snapshots/")) << item.first;
    // The snapshot's sizes: 4 + 2 + 4 bytes.
    const std::vector<std::string> journal = home.Journal(7001);
    EXPECT_EQ("setUncompBytesToXfer 10", JournalLine(journal, "setUncompBytesToXfer")) << testing::PrintToString(journal);

    // The volume's mount-path record and the ancestors above it.
    EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "?F?" + t)) << testing::PrintToString(markers);
    EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "?f?/")) << testing::PrintToString(markers);
    const std::map<std::string, std::map<std::string, int>> byFile = home.CollectedPathsByFile(2);
    ASSERT_TRUE(byFile.count("CollectInc1.qdf")) << testing::PrintToString(byFile);
    EXPECT_EQ(1u, byFile.at("CollectInc1.qdf").count(t + "/a/f1"));

    // The reuse file: streams, groups (the volume, deleted items, "/"), items, the volume's
    // archive file.
    const std::string phase = JournalLine(journal, "concatPhaseParams");
    const size_t items_at = phase.find(" -c ");
    ASSERT_NE(std::string::npos, items_at) << phase;
    const std::string itemCount = phase.substr(items_at + 4, phase.find(' ', items_at + 4) - items_at - 4);
    EXPECT_EQ("nStream 1\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup " + itemCount + "\ncollect2archid 1 1001\n",
              CTempAgentHome::ReadFile(home.Results() + "/reusecollect.qdf"));
    // Hard links off, then the snapshot's time as the next phase's reference time.
    EXPECT_TRUE(Contains(phase, " -hloff -r 1000\" 3")) << phase;

    const std::vector<std::string> expected = {"GetSnapBackupManager", "SetCatalogJob", "InitSnapJob",
                                               "SetSubclientResultsFolder", "SetStowkeepName", "SetJobToken",
                                               "SetBackupType", "MountSnapshots", "GetSnapArchFileSourcePathMap",
                                               "GetArchvieIDForSourcePath", "GetArchvieIDForSourcePath",
                                               "GetArchvieIDForSourcePath", "SaveSnapInfo"};
    EXPECT_EQ(expected, ManagerCalls(journal));
    AcceptanceHome::Outcome("catalog of the snapshot: " + std::to_string(items.size()) + " items, " +
                            std::to_string(markers.size()) + " markers, snapshots left mounted");
}

// A phase that fails leaves no reuse file (an earlier catalog's included) and unmounts once.
TEST_F(AcceptanceSnapCatalog, FailingPhaseUnmountsOnceAndLeavesNoReuseFile)
{
    struct
    {
        const char* name;
        const char* settings;
        const char* scriptedFailure;
    } cases[] = {
        {"DEBUG_FAIL_SCAN", "DEBUG_FAIL_SCAN=y\n", nullptr},
        {"archive-file list refused", "", "SnapMgr::GetSnapArchFileSourcePathMap"},
        {"mount refused", "", "SnapMgr::MountSnapshots"},
    };
    long long job = 7100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ++job;
        ASSERT_EQ(0, TakeSnapshot(job, t)) << home.Err();
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", std::string("[FileSystemAgent]\n") + c.settings);
        CTempAgentHome::WriteFile(home.Results() + "/reusecollect.qdf", "nStream 9\n");
        if (c.scriptedFailure)
        {
            ::mkdir((home.Home() + "/Jobs").c_str(), 0750);
            ::mkdir((home.Home() + "/Jobs/" + std::to_string(job)).c_str(), 0750);
            CTempAgentHome::WriteFile(home.Home() + "/Jobs/" + std::to_string(job) + "/fail", std::string(c.scriptedFailure) + "\n");
        }
        ASSERT_EQ(4, home.Scan(job, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Err();
        EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << home.Out();
        const std::vector<std::string> calls = ManagerCalls(home.Journal(job));
        EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "UnmountSnapshots")) << testing::PrintToString(calls);
        EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "SaveSnapInfo"));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/reusecollect.qdf"));
    }
}

// A snapshot time that is not wholly a number refuses the command line: nothing is mounted.
TEST_F(AcceptanceSnapCatalog, MalformedSnapshotTimeIsRefusedBeforeAnythingIsMounted)
{
    ASSERT_EQ(0, TakeSnapshot(7201, t)) << home.Err();
    home.Scan(7201, 2, {"-snap", "--snapRefTime", "12abc", "-dm", "dm1"});
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "option --snapRefTime takes a whole number from 0 to 9223372036854775807 "
                                                   "(decimal, or hexadecimal after 0x), not [12abc]"))
        << home.Out() << home.Err();
    EXPECT_TRUE(ManagerCalls(home.Journal(7201)).empty());
}

// Nested snapshots: the volume is recorded under its own (the deepest) mount, and a reuse file
// that cannot be written fails the phase with its event.
TEST_F(AcceptanceSnapCatalog, DeepestMountHoldsTheVolumeAndAnUnwritableReuseFileFails)
{
    // The snapshot of the tree holds the snapshot of "a" at the same place: nested local mounts.
    const std::string snap = home.Base() + "/snap";
    ASSERT_EQ(0, ::system(("cp -a " + t + " " + snap).c_str()));
    const std::string fixture = home.Home() + "/Snapshots/7301";
    ::mkdir((home.Home() + "/Snapshots").c_str(), 0750);
    ::mkdir(fixture.c_str(), 0750);
    CTempAgentHome::WriteFile(fixture + "/snapjob.json",
                              "{\"volumes\": [{\"source\": \"" + t + "\", \"snapshot\": \"" + snap +
                                  "\", \"archiveFileId\": \"11\"}, {\"source\": \"" + t + "/a\", \"snapshot\": \"" + snap +
                                  "/a\", \"archiveFileId\": \"12\"}]}");
    // The volume "a" lies below the local mounts of both snapshots.
    ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", t, "--add", "content", t + "/a"}))
        << home.Err();
    ASSERT_EQ(0, home.Scan(7301, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
    std::vector<std::string> markers;
    home.CollectedPaths(2, &markers);
    EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "?F?" + t + "/a")) << testing::PrintToString(markers);
    EXPECT_EQ(0, std::count(markers.begin(), markers.end(), "?F?" + t)) << testing::PrintToString(markers);
    EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(home.Results() + "/reusecollect.qdf"), "collect2archid 1 12\n"));

    // A folder in the reuse file's place: the file cannot be written, and the phase fails with
    // the event that names it.
    ::unlink((home.Results() + "/reusecollect.qdf").c_str());
    ASSERT_EQ(0, ::mkdir((home.Results() + "/reusecollect.qdf").c_str(), 0750));
    ::mkdir((home.Home() + "/Snapshots/7302").c_str(), 0750);
    CTempAgentHome::WriteFile(home.Home() + "/Snapshots/7302/snapjob.json", CTempAgentHome::ReadFile(fixture + "/snapjob.json"));
    ASSERT_EQ(4, home.Scan(7302, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"}));
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << home.Out();
    const std::vector<std::string> journal = home.Journal(7302);
    EXPECT_TRUE(Contains(JournalLine(journal, "MajorEvent 0x11000027"), home.Results() + "/reusecollect.qdf"))
        << testing::PrintToString(journal);
    const std::vector<std::string> calls = ManagerCalls(journal);
    EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "SaveSnapInfo"));
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "UnmountSnapshots"));
}

// A deferred catalog ("-snap -dc") scans the snapshot with the subclient's content as configured
// when the snapshot job started, and tells the manager its own id before the mount.
TEST_F(AcceptanceSnapCatalog, DeferredCatalogTakesTheContentOfTheSnapshotJobsStart)
{
    ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", t, "--add", "content", t + "/a"}))
        << home.Err();
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, TakeSnapshot(7400, t)) << home.Err();
    AcceptanceHome::LetTheSecondPass();
    // Today's content names "b" as well; the catalog must not.
    ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "content", t + "/b"})) << home.Err();
    ASSERT_EQ(0, home.Scan(7401, 2, {"-snap", "-dc", "-sjid", "7400", "-pcj", "0", "-dm", "dm1"})) << home.Err();
    const std::map<std::string, int> items = home.CollectedPaths(2);
    EXPECT_EQ(1u, items.count(t + "/a/f1")) << testing::PrintToString(items);
    EXPECT_EQ(0u, items.count(t + "/b/f2")) << testing::PrintToString(items);
    const std::vector<std::string> calls = ManagerCalls(home.Journal(7401));
    const auto setJobId = std::find(calls.begin(), calls.end(), "SetJobId");
    const auto mount = std::find(calls.begin(), calls.end(), "MountSnapshots");
    EXPECT_TRUE(setJobId != calls.end() && mount != calls.end() && setJobId < mount) << testing::PrintToString(calls);
    EXPECT_EQ("SnapMgr::InitSnapJob 7400 2 \"2:17\"", JournalLine(home.Journal(7401), "SnapMgr::InitSnapJob"));

    // A subclient that did not exist when the snapshot job started: the configuration load fails
    // with the subclient's event, and the phase fails.
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--content", t})) << home.Err();
    ASSERT_EQ(4, home.Scan(7402, 2, {"-a", "2:18", "-snap", "-dc", "-sjid", "7400", "-pcj", "0", "-dm", "dm1"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << home.Out();
    const std::vector<std::string> journal = home.Journal(7402);
    EXPECT_FALSE(JournalLine(journal, "MajorEvent 0x11000049").empty()) << testing::PrintToString(journal);
    EXPECT_FALSE(JournalLine(journal, "setPendingCauseAndCriticalEvent 0x1100001c").empty()) << testing::PrintToString(journal);
}

// The snapshot job of a deferred catalog is read as skerro --help writes it and the command-line
// check accepts it: in decimal or in hexadecimal after 0x (7400 is 0x1CE8), each the same job.
TEST_F(AcceptanceSnapCatalog, DeferredCatalogTakesTheSnapshotJobInDecimalOrHexadecimal)
{
    ASSERT_EQ(0, TakeSnapshot(7400, t)) << home.Err();
    const struct
    {
        long long job;
        const char* snapJob;
    } cases[] = {{7401, "7400"}, {7402, "0x1CE8"}, {7403, "0x1ce8"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.snapJob);
        ASSERT_EQ(0, home.Scan(c.job, 2, {"-snap", "-dc", "-sjid", c.snapJob, "-pcj", "0", "-dm", "dm1"})) << home.Err();
        EXPECT_EQ("SnapMgr::InitSnapJob 7400 2 \"2:17\"", JournalLine(home.Journal(c.job), "SnapMgr::InitSnapJob"));
        EXPECT_EQ(1u, home.CollectedPaths(2).count(t + "/a/f1")) << testing::PrintToString(home.CollectedPaths(2));
    }
}

// A cache-database catalog scans the paths of the snapshot job's resource file; the "/" collect
// file gets one placeholder after its ancestors, and the next phase is told.
TEST_F(AcceptanceSnapCatalog, CacheDatabaseCatalogScansTheResourceFilesPaths)
{
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:19", "--content", "%CacheDatabase%"}))
        << home.Err();
    struct
    {
        const char* name;
        long long job;
        const char* settings;
        int level;
        bool journalsOnly;
    } cases[] = {
        {"incremental, all entries", 7501, "", 2, false},
        {"incremental, journals only", 7502, "nCacheIncrementalJournalsOnly=1\n", 2, true},
        {"full, journals setting", 7503, "nCacheIncrementalJournalsOnly=1\n", 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, TakeSnapshot(c.job, t)) << home.Err();
        const std::string container = home.Home() + "/Server/index/files_" + std::to_string(c.job) + "/Snap";
        ASSERT_NO_THROW(std::filesystem::create_directories(container));
        CTempAgentHome::WriteFile(container + "/CacheDBResources.qdf", "JOURNAL\t" + t + "/a\nDATA\t" + t + "/b\n");
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", std::string("[FileSystemAgent]\n") + c.settings);
        ASSERT_EQ(0, home.Scan(c.job, c.level, {"-a", "2:19", "-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Err();
        std::vector<std::string> markers;
        const std::map<std::string, int> items = home.CollectedPaths(c.level, &markers, "2:19");
        EXPECT_EQ(1u, items.count(t + "/a/f1")) << testing::PrintToString(items);
        EXPECT_EQ(c.journalsOnly ? 0u : 1u, items.count(t + "/b/f2")) << testing::PrintToString(items);
        EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "??CD")) << testing::PrintToString(markers);
        // The placeholder closes the collect file that holds the ancestors of "/".
        const std::string base = c.level == 1 ? "CollectTot" : "CollectInc";
        int nClosing = 0;
        for (int n = 1; n <= 4; ++n)
        {
            const std::vector<std::string> lines =
                CTempAgentHome::ReadLines(home.Results("2:19") + "/" + base + std::to_string(n) + ".qdf");
            if (!lines.empty() && lines.back() == "??CD")
            {
                ++nClosing;
                EXPECT_TRUE(std::find(lines.begin(), lines.end(), "?f?/") != lines.end()) << n;
            }
        }
        EXPECT_EQ(1, nClosing);
        EXPECT_TRUE(Contains(JournalLine(home.Journal(c.job), "concatPhaseParams"), " -hloff -cachedb")) << c.name;
    }

    // Without the resource file the catalog cannot know what to scan: Configure fails (1627).
    ASSERT_EQ(0, TakeSnapshot(7504, t)) << home.Err();
    const std::string container = home.Home() + "/Server/index/files_7504/Snap";
    ASSERT_NO_THROW(std::filesystem::create_directories(container));
    CTempAgentHome::WriteFile(container + "/other.qdf", "x");
    ASSERT_EQ(4, home.Scan(7504, 2, {"-a", "2:19", "-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "Cannot find Cache DB Resource File in Snap Index Container"))
        << home.Out() << home.Err();
}

// "-amsd": the content becomes the mounted shares; with none mounted the job fails with an event
// instead of backing up nothing.
TEST_F(AcceptanceSnapCatalog, AutoMountedSharesBecomeTheContent)
{
    const std::string share = home.Base() + "/share";
    ASSERT_EQ(0, ::mkdir(share.c_str(), 0755));
    CTempAgentHome::WriteFile(share + "/s1", "share file\n");
    ASSERT_EQ(0, TakeSnapshot(7601, share + "/")) << home.Err();
    ASSERT_EQ(0, home.Scan(7601, 2, {"-snap", "-amsd", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Err();
    const std::map<std::string, int> items = home.CollectedPaths(2);
    EXPECT_EQ(1u, items.count(share + "/s1")) << testing::PrintToString(items);
    EXPECT_EQ(0u, items.count(t + "/a/f1")) << testing::PrintToString(items);

    ::mkdir((home.Home() + "/Snapshots/7602").c_str(), 0750);
    CTempAgentHome::WriteFile(home.Home() + "/Snapshots/7602/snapjob.json", "{\"volumes\": \"\"}");
    ASSERT_EQ(4, home.Scan(7602, 2, {"-snap", "-amsd", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << home.Out();
    EXPECT_FALSE(JournalLine(home.Journal(7602), "MajorEvent 0x110000c2").empty()) << testing::PrintToString(home.Journal(7602));
}

// A snapshot catalog reads the snapshot or fails: content that no snapshot of the snapshot job
// holds (the path or a folder above it) fails the phase naming it, and the live tree is never
// read in its place. The snapshots of a case are recorded in the job's fixture as the storage
// would hold them, whether or not skerro-admin would take them so.
TEST(AcceptanceSnapCatalogContent, ContentNoSnapshotHoldsFailsTheCatalogInsteadOfReadingTheLiveTree)
{
    struct
    {
        const char* name;
        std::vector<std::string> content;     // below the tree
        std::vector<std::string> snapshotOf;  // below the tree: sources of the job's snapshots
        std::string missing;                  // the content the failure names
    } cases[] = {
        {"a snapshot of one file of the content folder", {""}, {"/b.txt"}, ""},
        {"a snapshot of a folder below the content", {""}, {"/docs"}, ""},
        {"one of two content folders without a snapshot", {"/docs", "/more"}, {"/docs"}, "/more"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const std::string t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/docs").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/more").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/docs/a.txt", "one\n");
        CTempAgentHome::WriteFile(t + "/more/m.txt", "more\n");
        CTempAgentHome::WriteFile(t + "/b.txt", "two\n");
        std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17"};
        for (const std::string& path : c.content)
            add.insert(add.end(), {"--content", t + path});
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin(add)) << home.Err();
        const std::string fixture = home.Home() + "/Snapshots/7001";
        ASSERT_EQ(0, ::mkdir((home.Home() + "/Snapshots").c_str(), 0750));
        ASSERT_EQ(0, ::mkdir(fixture.c_str(), 0750));
        std::string volumes;
        int number = 0;
        for (const std::string& source : c.snapshotOf)
        {
            const std::string copy = fixture + "/" + std::to_string(++number);
            ASSERT_EQ(0, ::system(("cp -a '" + t + source + "' '" + copy + "'").c_str()));
            volumes += std::string(volumes.empty() ? "" : ", ") + "{\"source\": \"" + t + source + "\", \"snapshot\": \"" +
                       copy + "\", \"archiveFileId\": \"" + std::to_string(1000 + number) + "\"}";
        }
        CTempAgentHome::WriteFile(fixture + "/snapjob.json", "{\"volumes\": [" + volumes + "]}");
        // Made after the snapshot: only the live tree has it.
        CTempAgentHome::WriteFile(t + "/later.txt", "later\n");

        ASSERT_EQ(4, home.Scan(7001, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
        const std::string err = home.Err();
        const std::string missing = t + c.missing;
        EXPECT_TRUE(Contains(err, "scan phase failed")) << err;
        EXPECT_TRUE(Contains(err, "No snapshot of job 7001 holds the content [" + missing + "];")) << err;
        EXPECT_TRUE(Contains(err, "what to do: Take the snapshot job's snapshot of the content: skerro-admin snapshot take "
                                  "--job 7001 --source " + missing + ", then run the job again.\n"))
            << err;
        for (const std::string& path : c.content)
            if (t + path != missing)
                EXPECT_FALSE(Contains(err, "holds the content [" + t + path + "]")) << err;
        const std::map<std::string, int> items = home.CollectedPaths(2);
        EXPECT_EQ(0u, items.count(t + "/later.txt")) << testing::PrintToString(items);
        EXPECT_EQ(0u, items.count(t + "/more/m.txt")) << testing::PrintToString(items);
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/reusecollect.qdf"));
    }
}

// skerro-admin snapshot take refuses a file that a file-level subclient backs up (its catalog
// reads the snapshot of a folder), saying which subclient and what to take instead, and takes
// nothing; the image file of a block-level volume, and a file no subclient holds, are taken.
TEST(AcceptanceSnapCatalogContent, SnapshotOfAFileIsTakenOnlyWhereASubclientCanUseIt)
{
    struct
    {
        const char* name;
        std::vector<std::vector<std::string>> subclients;  // "subclient add" arguments after --app; "@T" is the tree
        std::string source;                                // below the tree
        int exitCode;
        std::string cause;   // "@T" is the tree
        std::string remedy;  // the folder the remedy names ("@T" is the tree)
    } cases[] = {
        {"a file within a file-level subclient's content", {{"2:17", "--content", "@T"}}, "/b.txt", 1,
         "cause: [@T/b.txt] is a file within the content [@T] of subclient 2:17, which is backed up file by file", "@T"},
        {"a file that is a file-level subclient's content", {{"2:17", "--content", "@T/b.txt"}}, "/b.txt", 1,
         "cause: [@T/b.txt] is a file within the content [@T/b.txt] of subclient 2:17", "@T"},
        {"a block-level volume's image within a file-level subclient's content",
         {{"2:17", "--content", "@T"}, {"2:18", "--content", "@T/b.txt", "--option", "blockLevelBackup=1"}}, "/b.txt", 0, "", ""},
        {"a file of a block-level subclient's folder", {{"2:18", "--content", "@T", "--option", "blockLevelBackup=1"}}, "/b.txt",
         0, "", ""},
        {"a file no subclient holds", {{"2:17", "--content", "@T/docs"}}, "/b.txt", 0, "", ""},
        {"a folder within a file-level subclient's content", {{"2:17", "--content", "@T"}}, "/docs", 0, "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const std::string t = home.Tree();
        auto tree = [&](std::string text) {
            for (size_t at = text.find("@T"); at != std::string::npos; at = text.find("@T", at + t.size()))
                text.replace(at, 2, t);
            return text;
        };
        ASSERT_EQ(0, ::mkdir((t + "/docs").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/docs/a.txt", "one\n");
        CTempAgentHome::WriteFile(t + "/b.txt", "two\n");
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        for (const auto& subclient : c.subclients)
        {
            std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app"};
            for (const std::string& argument : subclient)
                add.push_back(tree(argument));
            ASSERT_EQ(0, home.Admin(add)) << home.Err();
        }
        const std::string source = t + c.source;
        EXPECT_EQ(c.exitCode, home.Admin({"snapshot", "take", "--job", "7001", "--source", source})) << home.Out() << home.Err();
        if (c.exitCode == 0)
        {
            EXPECT_EQ("snapshot of " + source + " for job 7001 in " + home.Home() + "/Snapshots/7001/1\n", home.Out());
            continue;
        }
        const std::string err = home.Err();
        EXPECT_TRUE(StartsWith(err, "skerro-admin: no snapshot of " + source + " was taken for job 7001\n")) << err;
        EXPECT_TRUE(Contains(err, tree(c.cause))) << err;
        EXPECT_TRUE(Contains(err, "A snapshot of a file serves only a block-level subclient (option blockLevelBackup=1) whose "
                                  "content is that file.\n"))
            << err;
        EXPECT_TRUE(Contains(err, "  what to do: Take the snapshot of the folder instead: skerro-admin snapshot take --job 7001 "
                                  "--source " + tree(c.remedy) + ".\n"))
            << err;
        EXPECT_EQ("", home.Out());
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Snapshots/7001"));
    }
}

// skerro-admin snapshot take refuses a folder that holds a block-level subclient's image file
// when no subclient reads that folder file by file (the subclient reads the snapshot of its
// image), naming the image to take instead, and takes nothing; a folder another subclient's
// content overlaps is taken.
TEST(AcceptanceSnapCatalogContent, SnapshotOfAFolderHoldingOnlyABlockLevelImageIsRefused)
{
    struct
    {
        const char* name;
        std::vector<std::vector<std::string>> subclients;  // "subclient add" arguments after --app; "@T" is the tree
        std::string source;                                // below the tree
        std::string image;                                 // the image the refusal names, below the tree; "" when taken
    } cases[] = {
        {"the folder of a block-level image", {{"2:17", "--content", "@T/v.img", "--option", "blockLevelBackup=1"}}, "", "/v.img"},
        {"a folder above the image's folder", {{"2:17", "--content", "@T/docs/d.img", "--option", "blockLevelBackup=1"}}, "",
         "/docs/d.img"},
        {"the image's folder is a file-level subclient's content",
         {{"2:17", "--content", "@T/v.img", "--option", "blockLevelBackup=1"}, {"2:18", "--content", "@T"}}, "", ""},
        {"a file-level subclient's content lies in the folder",
         {{"2:17", "--content", "@T/v.img", "--option", "blockLevelBackup=1"}, {"2:18", "--content", "@T/docs"}}, "", ""},
        {"the folder lies in a file-level subclient's content",
         {{"2:17", "--content", "@T/docs/d.img", "--option", "blockLevelBackup=1"}, {"2:18", "--content", "@T"}}, "/docs", ""},
        {"a block-level subclient whose content is the folder",
         {{"2:17", "--content", "@T", "--option", "blockLevelBackup=1"}}, "", ""},
        {"a folder beside the image", {{"2:17", "--content", "@T/v.img", "--option", "blockLevelBackup=1"}}, "/docs", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const std::string t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/docs").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/docs/d.img", std::string(4096, 'a'));
        CTempAgentHome::WriteFile(t + "/v.img", std::string(4096, 'a'));
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        for (const auto& subclient : c.subclients)
        {
            std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app"};
            for (const std::string& argument : subclient)
                add.push_back(argument.compare(0, 2, "@T") == 0 ? t + argument.substr(2) : argument);
            ASSERT_EQ(0, home.Admin(add)) << home.Err();
        }
        const std::string source = t + c.source;
        EXPECT_EQ(c.image.empty() ? 0 : 1, home.Admin({"snapshot", "take", "--job", "7001", "--source", source}))
            << home.Out() << home.Err();
        if (c.image.empty())
        {
            EXPECT_EQ("snapshot of " + source + " for job 7001 in " + home.Home() + "/Snapshots/7001/1\n", home.Out());
            continue;
        }
        const std::string image = t + c.image;
        EXPECT_EQ("skerro-admin: no snapshot of " + source + " was taken for job 7001\n  cause: [" + source +
                      "] is a folder that holds the content of subclient 2:17, which is backed up at block level (option "
                      "blockLevelBackup=1): the subclient's content is the image file [" + image +
                      "], and its catalog and copies read the snapshot of that file. No subclient reads this folder file by "
                      "file.\n  what to do: Take the snapshot of the image file instead: skerro-admin snapshot take --job 7001 "
                      "--source " + image + ".\n",
                  home.Err());
        EXPECT_EQ("", home.Out());
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Snapshots/7001"));
    }
}

// A snapshot job holds one snapshot of a source: taking it again replaces the earlier one, whose
// copy is removed, and the command says so; a snapshot of another source is one more volume.
TEST_F(AcceptanceSnapCatalog, SnapshotTakenAgainSaysItReplacedAndRemovedTheEarlierOne)
{
    const std::string job = home.Home() + "/Snapshots/7001";
    ASSERT_EQ(0, TakeSnapshot(7001, t)) << home.Err();
    EXPECT_EQ("snapshot of " + t + " for job 7001 in " + job + "/1\n", home.Out());
    ASSERT_EQ(0, TakeSnapshot(7001, t)) << home.Err();
    EXPECT_EQ("snapshot of " + t + " for job 7001 in " + job + "/2\n  it replaces the job's earlier snapshot of [" + t + "] (copy [" +
                  job + "/1], now removed)\n",
              home.Out());
    EXPECT_EQ("", home.Err());
    EXPECT_FALSE(CTempAgentHome::Exists(job + "/1"));
    const std::string fixture = CTempAgentHome::ReadFile(job + "/snapjob.json");
    EXPECT_TRUE(Contains(fixture, job + "/2")) << fixture;
    EXPECT_FALSE(Contains(fixture, job + "/1\"")) << fixture;
    // Another source of the same job: nothing is replaced.
    const std::string other = home.Base() + "/other";
    ASSERT_EQ(0, ::mkdir(other.c_str(), 0755));
    ASSERT_EQ(0, TakeSnapshot(7001, other)) << home.Err();
    EXPECT_EQ("snapshot of " + other + " for job 7001 in " + job + "/1\n", home.Out());
}

// The data mover keeps only the catalog of the job asked for: the results folder holds the last
// catalog, and another job's is refused (nothing indexed, the catalog to run said); a copy of a
// job whose catalog was not kept names the missing item list once.
TEST_F(AcceptanceSnapCatalog, DataMoverKeepsOnlyTheCatalogOfTheJobAsked)
{
    ASSERT_EQ(0, TakeSnapshot(7001, t)) << home.Err();
    ASSERT_EQ(0, home.Scan(7001, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Err();
    ASSERT_EQ(0, TakeSnapshot(7999, t)) << home.Err();
    const std::string index = home.Home() + "/Server/index";
    const struct
    {
        const char* name;
        long long job;
        int code;
        const char* said;  // on standard output (exit 0) or standard error
    } cases[] = {
        {"another job's catalog", 7999, 1,
         "is job 7001's, not 7999's; nothing was indexed\n  what to do: run the snapshot catalog of job 7999 first: skerro "},
        {"the job's own catalog", 7001, 0, "data mover: indexed "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string items = index + "/items_" + std::to_string(c.job) + ".txt";
        EXPECT_EQ(c.code, home.Admin({"data-mover", "keep", "--app", "2:17", "--job", std::to_string(c.job)})) << home.Err();
        EXPECT_TRUE(Contains(c.code == 0 ? home.Out() : home.Err(), c.said)) << home.Out() << home.Err();
        EXPECT_EQ(c.code == 0, CTempAgentHome::Exists(items)) << items;
    }
    // The copy of the job whose catalog was refused: the item list is named once.
    EXPECT_NE(0, home.Scan(8001, 2, {"-snaptape", "-sjid", "7999", "-dm", "dm1"}));
    const std::string missing = index + "/items_7999.txt";
    const size_t first = home.Err().find(missing);
    EXPECT_NE(std::string::npos, first) << home.Err();
    EXPECT_EQ(std::string::npos, home.Err().find(missing, first + 1)) << home.Err();
}
