// SnapDiff catalogs as a user runs them: the subclient's snapshots come from snapshot engine 3 on
// a storage array (the array's fixture names the file system of the tree), skerro-admin takes the
// snapshots, and skerro catalogs them ("-snap"). A full catalog walks its snapshot; the
// incremental after files were added, changed and deleted and a folder removed writes exactly the
// changed items and one deletion line per deleted file or folder, taken from the comparison of
// the two snapshots.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string JournalLine(const std::vector<std::string>& journal, const std::string& start)
{
    for (const std::string& line : journal)
        if (line.compare(0, start.size(), start) == 0)
            return line;
    return "";
}

int CountLines(const std::vector<std::string>& lines, const std::string& part)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return Contains(line, part); }));
}

class AcceptanceSnapDiff : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/b").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/a/f1", "one\n");
        CTempAgentHome::WriteFile(t + "/a/gone", "x\n");
        CTempAgentHome::WriteFile(t + "/a/same", "unchanged\n");
        CTempAgentHome::WriteFile(t + "/b/f2", "two\n");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "snapEngine=3"})) << home.Err();
        WriteFiler(false);
    }

    void WriteFiler(bool bFlexGroup)
    {
        ::mkdir((home.Home() + "/Filer").c_str(), 0750);
        CTempAgentHome::WriteFile(home.Home() + "/Filer/filer.json",
                                  "{\"fileSystems\": [{\"array\": \"fas1\", \"name\": \"vol1\", \"source\": \"" + t +
                                      "\", \"path\": \"/vol/vol1\", \"flexGroup\": \"" + (bFlexGroup ? "true" : "false") + "\"}]}");
    }

    int TakeSnapshot(long long job) { return home.Admin({"snapshot", "take", "--job", std::to_string(job), "--source", t}); }

    // The index answers for the tree what the catalog of job `previous` left there.
    void IndexKnowsPrevious(long long job, long long previous)
    {
        const std::string folder = home.Home() + "/Jobs/" + std::to_string(job);
        std::filesystem::create_directories(folder);
        const std::string snap = "sd_" + std::to_string(previous);
        CTempAgentHome::WriteFile(folder + "/browse.xml",
                                  "<IdxBrowseScript><browse path=\"" + t +
                                      "\"><databrowse_BrowseResponseList><responses respType=\"1\"><result><items name=\"" + t +
                                      "\"><advancedData archiveFileId=\"7\"><idxMetaData><nasMetaData prevFullSnap=\"" + snap +
                                      "\" prevIncrSnap=\"" + snap +
                                      "\" volumePath=\"/vol/vol1\"/></idxMetaData></advancedData></items></result></responses>"
                                      "</databrowse_BrowseResponseList></browse></IdxBrowseScript>");
    }

    AcceptanceHome home;
    std::string t;
};
}  // namespace

TEST_F(AcceptanceSnapDiff, IncrementalCatalogWritesTheChangesBetweenTwoSnapshots)
{
    ASSERT_EQ(0, TakeSnapshot(8001)) << home.Err();
    ASSERT_EQ(0, home.Scan(8001, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
    const std::vector<std::string> fullLog = home.JobLog(8001);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(fullLog, "SnapCatalogSnapDiff")) << testing::PrintToString(fullLog);
    // The full catalog has no previous snapshot: its path is walked.
    const std::map<std::string, int> full = home.CollectedPaths(1);
    for (const std::string& path : {t + "/a/f1", t + "/a/gone", t + "/b/f2"})
        EXPECT_EQ(1u, full.count(path)) << path << "\n" << testing::PrintToString(full);
    const std::string fullPhase = JournalLine(home.Journal(8001), "concatPhaseParams");
    EXPECT_TRUE(Contains(fullPhase, " -NFSIncr ")) << fullPhase;
    EXPECT_TRUE(Contains(fullPhase, " -CopyPrevIndexItems ")) << fullPhase;
    CTempAgentHome::WriteFile(home.Results() + "/DCODTmp.qdf", "ad-hoc image\n");
    // The previous images the next incremental compares against.
    const std::string fullImage = "full image\n";
    CTempAgentHome::WriteFile(home.Results() + "/DCTot.qdf", fullImage);

    // Between the snapshots: a file changes, one is added, one deleted, a folder removed.
    CTempAgentHome::WriteFile(t + "/a/f1", "one, and later more\n");
    CTempAgentHome::WriteFile(t + "/a/new file", "new\n");
    ASSERT_EQ(0, ::unlink((t + "/a/gone").c_str()));
    std::filesystem::remove_all(t + "/b");

    // An incremental that fails after Prepare leaves the previous image as it was.
    ASSERT_EQ(0, TakeSnapshot(8002)) << home.Err();
    IndexKnowsPrevious(8002, 8001);
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nDEBUG_FAIL_SCAN=y\n");
    ASSERT_EQ(4, home.Scan(8002, 2, {"-snap", "--snapRefTime", "2000", "-dm", "dm1", "-pcj", "8001"})) << home.Err();
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << home.Out();
    EXPECT_EQ(fullImage, CTempAgentHome::ReadFile(home.Results() + "/DCTot.qdf"));
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\n");

    ASSERT_EQ(0, TakeSnapshot(8003)) << home.Err();
    IndexKnowsPrevious(8003, 8001);
    ASSERT_EQ(0, home.Scan(8003, 2, {"-snap", "--snapRefTime", "2000", "-dm", "dm1", "-pcj", "8001"})) << home.Out() << home.Err();

    std::vector<std::string> markers;
    const std::map<std::string, int> items = home.CollectedPaths(2, &markers);
    // Exactly the changed items (the folder whose entries changed among them), as source paths.
    const std::map<std::string, int> expected = {{t + "/a", 1}, {t + "/a/f1", 1}, {t + "/a/new file", 1}};
    EXPECT_EQ(expected, items) << testing::PrintToString(markers);
    EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "??d" + t + "/a/gone")) << testing::PrintToString(markers);
    EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "??D" + t + "/b")) << testing::PrintToString(markers);
    EXPECT_EQ(0, std::count(markers.begin(), markers.end(), "??d" + t + "/b/f2")) << testing::PrintToString(markers);

    const std::vector<std::string> log = home.JobLog(8003);
    EXPECT_EQ(1, CountLines(log, "Loaded the SnapDiff engine library")) << testing::PrintToString(log);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(log, "The snapshot engine is [3]"));
    EXPECT_EQ(1, CountLines(log, "Prev incr snap:[sd_8001]"));
    const std::string phase = JournalLine(home.Journal(8003), "concatPhaseParams");
    EXPECT_TRUE(Contains(phase, " -NFSIncr ")) << phase;
    EXPECT_FALSE(Contains(phase, " -CopyPrevIndexItems ")) << phase;
    // Ad-hoc images are never touched.
    EXPECT_EQ("ad-hoc image\n", CTempAgentHome::ReadFile(home.Results() + "/DCODTmp.qdf"));
    // The previous images went once the job succeeded.
    EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/DCTot.qdf.snapdiff-prev"));
    AcceptanceHome::Outcome("SnapDiff incremental: " + std::to_string(items.size()) + " changed items, " +
                            std::to_string(markers.size()) + " markers");
}

// A FlexGroup volume keeps the snapshot catalog (type 12): the snapshot is walked.
TEST_F(AcceptanceSnapDiff, FlexGroupVolumeKeepsTheTreeWalkCatalog)
{
    WriteFiler(true);
    ASSERT_EQ(0, TakeSnapshot(8101)) << home.Err();
    ASSERT_EQ(0, home.Scan(8101, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
    const std::vector<std::string> log = home.JobLog(8101);
    EXPECT_FALSE(AcceptanceHome::AnyLineHas(log, "SnapCatalogSnapDiff")) << testing::PrintToString(log);
    EXPECT_EQ(1u, home.CollectedPaths(1).count(t + "/b/f2"));
}

// A subclient set for SnapDiff whose content no array file system holds is cataloged by walking
// its snapshot, and the person is told so before the job, with the command that describes the
// file system; content a file system holds is cataloged without that word.
TEST_F(AcceptanceSnapDiff, ContentNoArrayFileSystemHoldsIsSaidBeforeTheWalk)
{
    const std::string warning = "skerro: warning: SnapDiff was not used: subclient 2:17 is set for it (option snapEngine=3), "
                                "but no array file system holds its content [" + t + "], so the catalog walks the snapshot "
                                "whole; describe the file system that holds it: skerro-admin filer add --array <array> --name "
                                "<file system> --source " + t + " --path <path on the array>\n";
    const struct
    {
        const char* name;
        const char* filer;  // the file systems of filer.json ("@T" is the tree); null: no filer.json
        bool warned;
    } cases[] = {
        {"no array file system described", nullptr, true},
        {"a file system that holds other folders", R"([{"array": "fas1", "name": "vol2", "source": "/nonexistent/elsewhere", "path": "/vol/vol2"}])", true},
        {"a file system that holds the content", R"([{"array": "fas1", "name": "vol1", "source": "@T", "path": "/vol/vol1"}])", false},
    };
    long long job = 8301;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ::unlink((home.Home() + "/Filer/filer.json").c_str());
        if (c.filer)
        {
            std::string systems = c.filer;
            const size_t at = systems.find("@T");
            if (at != std::string::npos)
                systems.replace(at, 2, t);
            CTempAgentHome::WriteFile(home.Home() + "/Filer/filer.json", "{\"fileSystems\": " + systems + "}");
        }
        ASSERT_EQ(0, TakeSnapshot(job)) << home.Err();
        ASSERT_EQ(0, home.Scan(job, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
        EXPECT_EQ(c.warned, Contains(home.Err(), warning)) << home.Err();
        EXPECT_EQ(c.warned ? 1u : 0u, AcceptanceHome::CountOf(home.Err(), "SnapDiff was not used")) << home.Err();
        EXPECT_EQ(!c.warned, AcceptanceHome::AnyLineHas(home.JobLog(job), "SnapCatalogSnapDiff"));
        EXPECT_EQ(1u, home.CollectedPaths(1).count(t + "/b/f2"));
        ++job;
    }
}

// "sEnableSnapDiffScan" set to "No": the engine is not asked and the incremental walks its
// snapshot; a program without the engine library still fails Prepare, whatever the method.
TEST_F(AcceptanceSnapDiff, SwitchedOffMethodWalksAndAMissingEngineFailsPrepare)
{
    ASSERT_EQ(0, TakeSnapshot(8201)) << home.Err();
    ASSERT_EQ(0, home.Scan(8201, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Err();
    CTempAgentHome::WriteFile(t + "/a/new", "new\n");
    ASSERT_EQ(0, TakeSnapshot(8202)) << home.Err();
    IndexKnowsPrevious(8202, 8201);
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nsEnableSnapDiffScan=No\n");
    ASSERT_EQ(0, home.Scan(8202, 2, {"-snap", "--snapRefTime", "2000", "-dm", "dm1", "-pcj", "8201"})) << home.Out() << home.Err();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(8202), "Registry setting sEnableSnapDiffScan=n to disable SnapDiff scan"));
    EXPECT_TRUE(home.JournalCalls(8202, "SnapDiff::ValidateSnapDiffSnapInfo").empty());
    std::vector<std::string> markers;
    const std::map<std::string, int> walked = home.CollectedPaths(2, &markers);
    EXPECT_EQ(1u, walked.count(t + "/a/new")) << testing::PrintToString(walked);
    EXPECT_EQ(0, std::count_if(markers.begin(), markers.end(), [](const std::string& m) { return m.compare(0, 3, "??d") == 0; }));

    // The same program beside a library folder that holds the snapshot manager alone.
    const std::string bin = home.Base() + "/bin";
    const std::string lib = home.Base() + "/lib";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(lib);
    const std::filesystem::path product(SKERRO_PRODUCT_PROGRAM);
    std::filesystem::copy_file(product, bin + "/skerro");
    std::filesystem::copy_file(product.parent_path() / ".." / "lib" / "libSnapBackupManager.so", lib + "/libSnapBackupManager.so");
    home.SetScanLauncher({"/bin/sh", "-c", "shift; exec '" + bin + "/skerro' \"$@\"", "sh"});
    ASSERT_EQ(0, TakeSnapshot(8203)) << home.Err();
    home.Scan(8203, 2, {"-snap", "--snapRefTime", "3000", "-dm", "dm1", "-pcj", "8201"});
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "Failed to instantiate SnapDiff engine instance: [")) << home.Out() << home.Err();
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << home.Out();
}

// Without the snapshot manager nothing is known of the volume: the factory keeps the tree-walk
// catalog (type 12), whose own load of the manager then fails the phase.
TEST_F(AcceptanceSnapDiff, MissingSnapshotManagerKeepsTheTreeWalkCatalog)
{
    ASSERT_EQ(0, TakeSnapshot(8301)) << home.Err();
    const std::string bin = home.Base() + "/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(std::filesystem::path(SKERRO_PRODUCT_PROGRAM), bin + "/skerro");
    home.SetScanLauncher({"/bin/sh", "-c", "shift; exec '" + bin + "/skerro' \"$@\"", "sh"});
    home.Scan(8301, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"});
    const std::string said = home.Out() + home.Err();
    EXPECT_TRUE(Contains(said, "scan phase failed")) << said;
    // The job class it failed in is the log's.
    EXPECT_FALSE(Contains(said, "ScanJob=")) << said;
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(CTempAgentHome::ReadLines(home.Home() + "/Log/skerro.log"),
                                           "ScanJob=ScanJob/FileSystem/FileSystemUnix/SnapCatalog"));
    EXPECT_TRUE(Contains(said, "libSnapBackupManager.so] not found")) << said;
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(CTempAgentHome::ReadLines(home.Home() + "/Log/skerro.log"),
                                           "whether the job's volumes are FlexGroup volumes, assuming they are"));
}
