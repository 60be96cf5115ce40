// Backup copies of snapshot jobs as a user runs them: skerro-admin takes a snapshot of the tree,
// skerro catalogs it ("-snap"), the data mover keeps the catalog's work files, and skerro runs
// the copy ("-snaptape -sjid <snap job>"), which scans nothing and hands the backup phase the
// catalog's collect files and numbers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/Index/CJobInfoMetadataFile.h"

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

class AcceptanceSnapBackupCopy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/a/f1", "one\n");
        CTempAgentHome::WriteFile(t + "/f2", "two\n");
        // Index version 1 is admitted for application type 106.
        ASSERT_TRUE(home.DefineSubclient({"--app-type", "106", "--option", "indexingV2=false"})) << home.Err();
    }

    // The archive manager's catalog: the snapshot job's data and metadata archive files.
    void WriteArchiveCatalog(long long snapJob)
    {
        CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                                  "{\"jobs\": [{\"jobId\": \"" + std::to_string(snapJob) +
                                      "\", \"dataMover\": \"dm1*dm1*8400*0\", \"archiveFiles\": ["
                                      "{\"id\": \"5001\", \"type\": \"1\", \"creationTime\": \"900\"},"
                                      "{\"id\": \"5002\", \"type\": \"6\", \"creationTime\": \"950\", \"lastOfCycleTime\": \"1500\"}]}]}");
    }

    AcceptanceHome home;
    std::string t;
};
}  // namespace

TEST_F(AcceptanceSnapBackupCopy, IndexV1CopyTakesTheCatalogsFilesFromTheDataMover)
{
    // 1. The snapshot job's catalog.
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", t})) << home.Err();
    ASSERT_EQ(0, home.Scan(7001, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
    ASSERT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
    const std::string catalogReuse = CTempAgentHome::ReadFile(home.Results() + "/reusecollect.qdf");
    ASSERT_FALSE(catalogReuse.empty());
    // 2. The data mover keeps its work files as the index holds them.
    std::list<std::string> stored;
    ASSERT_FALSE(CIndexFileStore::StoreJobFiles(2, 17, 7001, home.Results(), stored).IsError());
    WriteArchiveCatalog(7001);

    // 3. The copy, in a results folder of its own.
    ASSERT_EQ(0, home.Scan(8001, 2, {"-snaptape", "-sjid", "7001", "-dm", "dm1*dm1*8400*0"})) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
    const std::string jobFolder = home.Home() + "/JobResults/jobs/8001";
    EXPECT_EQ(catalogReuse, CTempAgentHome::ReadFile(jobFolder + "/reusecollect.qdf"));
    EXPECT_EQ(CTempAgentHome::ReadFile(home.Results() + "/CollectInc1.qdf"), CTempAgentHome::ReadFile(jobFolder + "/CollectInc1.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/7001_reusecollect.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/7001_CollectInc1.qdf"));

    const std::vector<std::string> journal = home.Journal(8001);
    // The data mover was asked for the time of the last metadata archive file of the cycle.
    const std::string fetch = JournalLine(journal, "GetIndexFiles");
    EXPECT_TRUE(Contains(fetch, "GetIndexFiles \"dm1\" 2 17 1500 7001 2 1 ")) << fetch;
    // Streams from the reuse file, no size, and the statistics followed by " -hloff".
    EXPECT_EQ("setNumStreams 1", JournalLine(journal, "setNumStreams")) << testing::PrintToString(journal);
    EXPECT_EQ("", JournalLine(journal, "setUncompBytesToXfer")) << testing::PrintToString(journal);
    const std::string phase = JournalLine(journal, "concatPhaseParams");
    const size_t stats = phase.find(" -parent 1 -c ");
    ASSERT_NE(std::string::npos, stats) << phase;
    // Three groups, of which the catalog left two collect files: only those are counted.
    EXPECT_TRUE(Contains(phase.substr(stats), " -maxcolnum 3 -numcol 2 -numfolder 0 ")) << phase;
    EXPECT_TRUE(Contains(phase, " -hloff")) << phase;
    EXPECT_LT(stats, phase.find(" -hloff")) << phase;
    AcceptanceHome::Outcome("index-v1 copy: " + std::to_string(stored.size()) + " files from the data mover");
}

TEST_F(AcceptanceSnapBackupCopy, IndexV1CopyWithoutTheReuseFileFails)
{
    // The data mover keeps a collect file of the snapshot job, but no reuse file.
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7002", "--source", t})) << home.Err();
    const std::string store = CIndexFileStore::FolderOf(2, 17, 7002);
    ASSERT_NO_THROW(std::filesystem::create_directories(store));
    CTempAgentHome::WriteFile(store + "/7002_CollectInc1.qdf", "*??/x|1\n");
    WriteArchiveCatalog(7002);
    ASSERT_EQ(4, home.Scan(8002, 2, {"-snaptape", "-sjid", "7002", "-dm", "dm1"})) << home.Out() << home.Err();
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << home.Out() << home.Err();
    const std::vector<std::string> journal = home.Journal(8002);
    EXPECT_TRUE(Contains(JournalLine(journal, "setPendingCause"), "0x0600001e")) << testing::PrintToString(journal);
    EXPECT_TRUE(CTempAgentHome::Exists(home.Home() + "/JobResults/jobs/8002/CollectInc1.qdf"));
}

// A copy of index version 1 with a step of the recipe left out fails (exit 4), names the step's
// missing record in the system's words and says the command that takes the step; the job manager
// still reads the job's own words.
TEST(AcceptanceSnapBackupCopySteps, ACopyWithAStepLeftOutSaysTheCommandThatTakesIt)
{
    const struct
    {
        const char* name;
        bool bKeep;           // skerro-admin data-mover keep of job 7001
        const char* records;  // the job skerro-admin archive-manager job records, or none
        const char* headline;
        const char* cause;    // "@H": the agent home; none when the headline says it all
        const char* todo;
        const char* told;     // in the pending cause the job manager is told (its event, or its words)
        // What skerro-admin archive-manager job records of the job, after --job.
        std::vector<std::string> record = {"--data-mover", "dm1",         "--app", "2:17", "--archive-file", "5001:1:1000",
                                           "--archive-file", "5002:6:1000"};
    } cases[] = {
        {"neither step", false, nullptr, "the archive files of snapshot job 7001 could not be listed",
         "\n  cause: The archive manager has no catalog [@H/Server/archivemanager.json]\n",
         "skerro-admin archive-manager job --job 7001 --data-mover <data mover> --app 2:17 --archive-file", "0x110000c3"},
        {"data mover keeps, no archive files", true, nullptr, "the archive files of snapshot job 7001 could not be listed",
         "\n  cause: The archive manager has no catalog [@H/Server/archivemanager.json]\n",
         "skerro-admin archive-manager job --job 7001 --data-mover <data mover> --app 2:17 --archive-file", "0x110000c3"},
        {"another job's archive files", true, "7005", "the archive manager's catalog records no archive files of snapshot job 7001", nullptr,
         "skerro-admin archive-manager job --job 7001 --data-mover <data mover> --app 2:17 --archive-file", "No afile results returned for JID [7001]"},
        {"archive files, data mover keeps nothing", false, "7001", "the snapshot job's catalog files could not be fetched from the data mover",
         "\n  cause: The data mover keeps no index files of snapshot job 7001 [@H/Server/index/store/2_17/7001]\n",
         "what to do: Keep the snapshot catalog with the index first: skerro-admin data-mover keep --app 2:17 --job 7001, then run the job again.",
         "Unable to receive collect files from Stowkeep. Will run scan phase now."},
        {"archive files recorded without their data mover", true, "7001",
         "the archive manager's record of snapshot job 7001 names no data mover", nullptr,
         "what to do: Record the snapshot job's archive files again, with its data mover and its metadata archive file (the "
         "record replaces the one there): skerro-admin archive-manager job --job 7001 --data-mover <data mover> --app 2:17 "
         "--archive-file <id>:1:<time> --archive-file <id>:6:<time> (1 data, 6 metadata), then run the job again.",
         "Stowkeep hostname returned empty for JID [7001]",
         {"--app", "2:17", "--archive-file", "5001:1:1000", "--archive-file", "5002:6:1000"}},
        {"only the data archive file recorded", true, "7001",
         "the archive manager's record of snapshot job 7001 has no metadata archive file (type 6)", nullptr,
         "what to do: Record the snapshot job's archive files again, with its data mover and its metadata archive file (the "
         "record replaces the one there): skerro-admin archive-manager job --job 7001 --data-mover <data mover> --app 2:17 "
         "--archive-file <id>:1:<time> --archive-file <id>:6:<time> (1 data, 6 metadata), then run the job again.",
         "Failed to find metadata archive file create time for JID [7001]",
         {"--data-mover", "dm1", "--app", "2:17", "--archive-file", "5001:1:1000"}},
        {"a metadata archive file time past 32 bits", true, "7001",
         "the metadata archive file time 4294967296 of snapshot job 7001 is later than the data mover takes (Unix seconds up "
         "to 4294967295)",
         nullptr,
         "what to do: Record the snapshot job's archive files again with a metadata archive file time the data mover takes: "
         "skerro-admin archive-manager job --job 7001 --data-mover <data mover> --app 2:17 --archive-file <id>:1:<time> "
         "--archive-file <id>:6:<time> (1 data, 6 metadata), then run the job again.",
         "The metadata archive file time 4294967296 of JID [7001] does not fit 32 bits",
         {"--data-mover", "dm1", "--app", "2:17", "--archive-file", "5001:1:1000", "--archive-file", "5002:6:4294967296"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/f2", "two\n");
        ASSERT_TRUE(home.DefineSubclient({"--app-type", "106", "--option", "indexingV2=false"})) << home.Err();
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", home.Tree()})) << home.Err();
        ASSERT_EQ(0, home.Scan(7001, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
        if (c.bKeep)
            ASSERT_EQ(0, home.Admin({"data-mover", "keep", "--app", "2:17", "--job", "7001"})) << home.Err();
        if (c.records)
        {
            std::vector<std::string> record = {"archive-manager", "job", "--job", c.records};
            record.insert(record.end(), c.record.begin(), c.record.end());
            ASSERT_EQ(0, home.Admin(record)) << home.Err();
        }
        ASSERT_EQ(4, home.Scan(8001, 2, {"-snaptape", "-sjid", "7001", "-dm", "dm1"})) << home.Out() << home.Err();
        const std::string err = home.Err();
        EXPECT_TRUE(Contains(err, std::string("skerro: scan phase failed; failure sent to the job manager: ") + c.headline + "\n")) << err;
        if (c.cause)
        {
            std::string cause = c.cause;
            cause.replace(cause.find("@H"), 2, home.Home());
            EXPECT_TRUE(Contains(err, cause)) << err;
        }
        else
            EXPECT_FALSE(Contains(err, "cause:")) << err;
        EXPECT_TRUE(Contains(err, c.todo)) << err;
        for (const char* engine : {"aFile", "JID", "Stowkeep", "Will run scan phase"})
            EXPECT_FALSE(Contains(err, engine)) << err;
        EXPECT_TRUE(Contains(JournalLine(home.Journal(8001), "setPendingCause"), c.told)) << testing::PrintToString(home.Journal(8001));
    }
}

// The copied collect files keep the catalog's names, whatever the copy's level: "CollectTot"
// after a full catalog, "CollectInc" after an incremental one, whose folder (and so what the data
// mover keeps of it) still holds the last full's "CollectTot" files. The copy hands the next
// phase the number of the catalog's own files, at either level.
TEST(AcceptanceSnapBackupCopyLevels, CountsTheCatalogsCollectFilesWhateverTheCopysLevel)
{
    struct
    {
        const char* name;
        bool incrementalCatalog;
        int copyLevel;
        std::vector<std::string> copied;  // collect files in the copy's folder
        const char* counts;
    } cases[] = {
        {"full catalog, incremental copy", false, 2, {"CollectTot1.qdf", "CollectTot2.qdf"}, " -maxcolnum 2 -numcol 2 "},
        {"full catalog, full copy", false, 1, {"CollectTot1.qdf", "CollectTot2.qdf"}, " -maxcolnum 2 -numcol 2 "},
        {"incremental catalog, full copy", true, 1,
         {"CollectInc1.qdf", "CollectInc3.qdf", "CollectTot1.qdf", "CollectTot2.qdf"}, " -maxcolnum 3 -numcol 2 "},
        {"incremental catalog, incremental copy", true, 2,
         {"CollectInc1.qdf", "CollectInc3.qdf", "CollectTot1.qdf", "CollectTot2.qdf"}, " -maxcolnum 3 -numcol 2 "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const std::string t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/a/f1", "one\n");
        ASSERT_TRUE(home.DefineSubclient({"--app-type", "106", "--option", "indexingV2=false"})) << home.Err();
        if (c.incrementalCatalog)
        {
            ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7000", "--source", t})) << home.Err();
            ASSERT_EQ(0, home.Scan(7000, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(7000, 1)) << home.Err();
            // The catalog's files differ from the last full's.
            CTempAgentHome::WriteFile(t + "/a/f2", "two\n");
        }
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", t})) << home.Err();
        ASSERT_EQ(0, home.Scan(7001, c.incrementalCatalog ? 2 : 1, {"-snap", "--snapRefTime", "2000", "-dm", "dm1"}))
            << home.Out() << home.Err();
        std::list<std::string> stored;
        ASSERT_FALSE(CIndexFileStore::StoreJobFiles(2, 17, 7001, home.Results(), stored).IsError());
        CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                                  "{\"jobs\": [{\"jobId\": \"7001\", \"dataMover\": \"dm1*dm1*8400*0\", \"archiveFiles\": ["
                                  "{\"id\": \"5002\", \"type\": \"6\", \"creationTime\": \"950\"}]}]}");

        ASSERT_EQ(0, home.Scan(8001, c.copyLevel, {"-snaptape", "-sjid", "7001", "-dm", "dm1*dm1*8400*0"})) << home.Out() << home.Err();
        const std::string jobFolder = home.Home() + "/JobResults/jobs/8001";
        std::vector<std::string> copied;
        for (const auto& entry : std::filesystem::directory_iterator(jobFolder))
            if (entry.path().filename().string().compare(0, 7, "Collect") == 0)
                copied.push_back(entry.path().filename().string());
        std::sort(copied.begin(), copied.end());
        EXPECT_EQ(c.copied, copied);
        const std::vector<std::string> journal = home.Journal(8001);
        const std::string phase = JournalLine(journal, "concatPhaseParams");
        EXPECT_TRUE(Contains(phase, c.counts)) << phase;
        EXPECT_TRUE(Contains(JournalLine(journal, "complete"), "complete 1 ")) << testing::PrintToString(journal);
        // The summary counts the items of the same files.
        int items = 0;
        for (const auto& item : AcceptanceHome::CollectedPathsIn(jobFolder, c.incrementalCatalog ? 2 : 1))
            items += item.second;
        EXPECT_LT(0, items);
        EXPECT_TRUE(Contains(home.Err(), "items to back up  " + std::to_string(items) + "\n")) << home.Err();
    }
}

// Index version 2: the copy rebuilds the collect files from the snapshot job's metadata and
// index, without the data mover's copies of the catalog's files.
TEST(AcceptanceSnapBackupCopyV2, RebuildsTheCollectFilesFromTheIndex)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    ASSERT_EQ(0, ::mkdir((t + "/vol").c_str(), 0755));
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7301", "--source", t})) << home.Err();
    // What the snapshot job left with its index.
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(7301, "", "numberOfStreams", int32_t(2)).IsError());
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(7301, "", "Sizeofbackup", int64_t(12)).IsError());
    ASSERT_FALSE(CJobInfoMetadataFile::StoreValue(7301, "", "volumes", t + ":/").IsError());
    CTempAgentHome::WriteFile(home.Home() + "/Server/index/items_7301.txt", t + "/vol/f|12\n/etc/hosts|3\n");

    ASSERT_EQ(0, home.Scan(8301, 2, {"-snaptape", "-sjid", "7301", "-dm", "dm1"})) << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
    const std::string jobFolder = home.Home() + "/JobResults/jobs/8301";
    EXPECT_EQ("Version2\n/\n", CTempAgentHome::ReadFile(jobFolder + "/DCEmpty.qdf"));
    const std::map<std::string, std::map<std::string, int>> byFile = AcceptanceHome::CollectedPathsByFileIn(jobFolder, 2);
    ASSERT_TRUE(byFile.count("CollectInc2.qdf")) << testing::PrintToString(byFile);
    EXPECT_EQ(1u, byFile.at("CollectInc2.qdf").count(t + "/vol/f"));
    ASSERT_TRUE(byFile.count("CollectInc1.qdf")) << testing::PrintToString(byFile);
    EXPECT_EQ(1u, byFile.at("CollectInc1.qdf").count("/etc/hosts"));
    EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(jobFolder + "/reusecollect.qdf"), "nStream 2\nnextCollectFileNum 3\n"));
    // Two groups: one stream, the metadata's size as the items.
    const std::vector<std::string> journal = home.Journal(8301);
    EXPECT_EQ("setNumStreams 1", JournalLine(journal, "setNumStreams")) << testing::PrintToString(journal);
    EXPECT_TRUE(Contains(JournalLine(journal, "concatPhaseParams"), " -c 12 -maxcolnum 3 -numcol 2 ")) << testing::PrintToString(journal);
}

namespace
{
// Backup copies that scan the snapshot again ("-dcs"), over a subclient of index version 2.
class AcceptanceSnapBackupWithScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t = home.Tree();
        for (const char* folder : {"/a", "/b"})
            ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755));
        for (const char* file : {"/a/old", "/a/recent", "/b/old"})
            CTempAgentHome::WriteFile(t + file, "data\n");
        // Older than the previous backup's reference time, except "recent".
        for (const char* file : {"/a/old", "/b/old"})
            CTempAgentHome::SetModificationTime(t + file, 500);
        CTempAgentHome::SetModificationTime(t + "/a/recent", 5000);
        // A file's change is its modification (the snapshot's copies are all changed "now").
        ASSERT_TRUE(home.DefineSubclient({"--option", "unixCtime=false"})) << home.Err();
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7101", "--source", t})) << home.Err();
        jobFolder = home.Home() + "/JobResults/jobs/9001";
    }

    // The content added to the subclient since the previous backup job.
    void AddedSinceThePreviousBackup(const std::string& path)
    {
        ASSERT_EQ(0, home.Admin({"server", "set", "modifiedFileListResponse=<App_GetModifiedFileListResp><fileList>" + path +
                                                      "</fileList></App_GetModifiedFileListResp>"}))
            << home.Err();
    }

    AcceptanceHome home;
    std::string t;
    std::string jobFolder;
};
}  // namespace

TEST_F(AcceptanceSnapBackupWithScan, RescansTheSnapshotIntoTheJobsFolderFromThePreviousBackupOn)
{
    AddedSinceThePreviousBackup(t + "/b");
    ASSERT_EQ(0, home.Scan(9001, 2, {"-snaptape", "-dcs", "-sjid", "7101", "-dm", "dm1", "-pbr", "1000", "-pbj", "8000"}))
        << home.Out() << home.Err();
    EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();

    std::vector<std::string> markers;
    const std::map<std::string, int> items = AcceptanceHome::CollectedPathsIn(jobFolder, 2, &markers);
    // Changed since "-pbr": collected; unchanged: not, unless it lies in content added since "-pbj".
    EXPECT_EQ(1u, items.count(t + "/a/recent")) << testing::PrintToString(items);
    EXPECT_EQ(0u, items.count(t + "/a/old")) << testing::PrintToString(items);
    EXPECT_EQ(1u, items.count(t + "/b/old")) << testing::PrintToString(items);
    for (const auto& item : items)
        EXPECT_FALSE(Contains(item.first, "/Snapshots/")) << item.first;
    // The volume's mount path is a plain line of its collect file, not a "?F?" record.
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(CTempAgentHome::ReadLines(jobFolder + "/CollectInc1.qdf"), t))
        << CTempAgentHome::ReadFile(jobFolder + "/CollectInc1.qdf");
    for (const std::string& marker : markers)
        EXPECT_NE(0u, marker.find("?F?")) << marker;

    // Every work file in the job's folder, none in the subclient's; the backup-results file exists.
    EXPECT_TRUE(CTempAgentHome::Exists(jobFolder + "/reusecollect.qdf"));
    EXPECT_TRUE(CTempAgentHome::Exists(jobFolder + "/backup_9001_1.log"));
    EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/CollectInc1.qdf"));
    EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/reusecollect.qdf"));

    // The manager learns the running job before it mounts; the reference time is "-pbr".
    const std::vector<std::string> journal = home.Journal(9001);
    const std::string setJob = JournalLine(journal, "SnapMgr::SetJobId");
    EXPECT_EQ("SnapMgr::SetJobId 9001", setJob) << testing::PrintToString(journal);
    EXPECT_TRUE(Contains(JournalLine(journal, "concatPhaseParams"), " -hloff")) << testing::PrintToString(journal);
    AcceptanceHome::Outcome("copy with scan: " + std::to_string(items.size()) + " items in the job's folder");
}

TEST_F(AcceptanceSnapBackupWithScan, ContentThatCannotBeLoadedRaisesTheContentEvent)
{
    // The new content since the previous backup cannot be had: the copy must not miss it.
    ASSERT_EQ(0, home.Admin({"server", "fail", "getModifiedFileList", "5"})) << home.Err();
    ASSERT_EQ(4, home.Scan(9001, 2, {"-snaptape", "-dcs", "-sjid", "7101", "-dm", "dm1", "-pbr", "1000", "-pbj", "8000"}))
        << home.Out() << home.Err();
    EXPECT_TRUE(Contains(home.Out() + home.Err(), "scan phase failed")) << home.Out() << home.Err();
    const std::vector<std::string> journal = home.Journal(9001);
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(journal, "0x1100001c")) << testing::PrintToString(journal);
    EXPECT_FALSE(CTempAgentHome::Exists(jobFolder + "/reusecollect.qdf"));
}

// The database copy with scan: the database files the snapshot job's index lists, their folders,
// the folders' "do not touch" entries left out, and the database's stream count.
TEST(AcceptanceSnapBackupWithScanDB, ScansTheIndexsDatabaseFilesWithTheDatabasesStreams)
{
    struct
    {
        const char* name;
        std::vector<std::string> options;
        const char* logged;
    } cases[] = {
        {"database settings", {"--option", "databaseDataStreams=2"}, "numStreams=2"},
        {"no database settings", {}, "backpack not setup"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const std::string t = home.Tree();
        for (const char* folder : {"/db", "/db/__DO_NOT_TOUCH_FILES_IN_THIS_DIRECTORY__", "/log", "/other"})
            ASSERT_EQ(0, ::mkdir((t + folder).c_str(), 0755));
        for (const char* file : {"/db/d1", "/db/d2", "/db/__DO_NOT_TOUCH_FILES_IN_THIS_DIRECTORY__/keep", "/log/l1", "/other/x"})
            CTempAgentHome::WriteFile(t + file, "data\n");
        std::vector<std::string> subclient = {"--app-type", "135"};
        subclient.insert(subclient.end(), c.options.begin(), c.options.end());
        ASSERT_TRUE(home.DefineSubclient(subclient)) << home.Err();
        CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nbEnableFileExtentBackup=1\n");
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7201", "--source", t})) << home.Err();
        ASSERT_NO_THROW(std::filesystem::create_directories(home.Home() + "/Server/index"));
        CTempAgentHome::WriteFile(home.Home() + "/Server/index/dbfiles_7201.txt", t + "/db/d1\n" + t + "/log/l1\n" + t + "/db/d2\n");
        ASSERT_NO_THROW(std::filesystem::create_directories(home.Results()));
        CTempAgentHome::WriteFile(home.Results() + "/restartFile", "stale\n");

        ASSERT_EQ(0, home.Scan(9101, 1, {"-snaptape", "-dcs", "-sjid", "7201", "-dm", "dm1"})) << home.Out() << home.Err();
        EXPECT_FALSE(Contains(home.Out() + home.Err(), "failed")) << home.Out() << home.Err();
        const std::string jobFolder = home.Home() + "/JobResults/jobs/9101";
        const std::map<std::string, int> items = AcceptanceHome::CollectedPathsIn(jobFolder, 1);
        for (const std::string& path : {t + "/db/d1", t + "/db/d2", t + "/log/l1"})
            EXPECT_EQ(1u, items.count(path)) << path << "\n" << testing::PrintToString(items);
        EXPECT_EQ(0u, items.count(t + "/other/x")) << testing::PrintToString(items);
        EXPECT_EQ(0u, items.count(t + "/db/__DO_NOT_TOUCH_FILES_IN_THIS_DIRECTORY__/keep")) << testing::PrintToString(items);
        // Every work file in the job's folder: the names were made for it.
        EXPECT_TRUE(CTempAgentHome::Exists(jobFolder + "/reusecollect.qdf"));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/CollectTot1.qdf"));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/restartFile"));
        EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(9101), c.logged));
    }
}

// A failed copy, of any kind its -attrEx makes it, ends its summary with a results-folder line like
// every failed job: the job's own folder where the run wrote there, and that there is none left
// where the run made it, wrote nothing and removed it.
TEST(AcceptanceSnapBackupCopySteps, AFailedCopySaysWhereItsResultsFolderIs)
{
    const struct
    {
        const char* name;
        const char* attrEx;  // -attrEx, or none
        bool bKeep;          // skerro-admin data-mover keep of job 7001 (the archive files are never recorded)
        bool bIndexV1;       // a subclient of index version 1 (else the default, version 2)
        bool bFolderLeft;
    } cases[] = {
        {"copy, archive files not recorded", nullptr, true, true, false},
        {"copy -attrEx 8, archive files not recorded", "8", true, true, false},
        {"copy -attrEx 8, index version 2, catalog not kept", "8", false, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/f2", "two\n");
        if (c.bIndexV1)
            ASSERT_TRUE(home.DefineSubclient({"--app-type", "106", "--option", "indexingV2=false"})) << home.Err();
        else
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", home.Tree()})) << home.Err();
        ASSERT_EQ(0, home.Scan(7001, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
        if (c.bKeep)
            ASSERT_EQ(0, home.Admin({"data-mover", "keep", "--app", "2:17", "--job", "7001"})) << home.Err();
        std::vector<std::string> copy = {"-snaptape", "-sjid", "7001", "-dm", "dm1"};
        if (c.attrEx)
            copy.insert(copy.end(), {"-attrEx", c.attrEx});
        ASSERT_EQ(4, home.Scan(8001, 2, copy)) << home.Out() << home.Err();
        const std::string err = home.Err();
        const std::string folder = home.Home() + "/JobResults/jobs/8001";
        EXPECT_EQ(c.bFolderLeft, CTempAgentHome::Exists(folder)) << err;
        EXPECT_EQ(c.bFolderLeft ? folder : "none left: the run wrote nothing in the folder it made, " + folder + ", and removed it",
                  SummaryValue(err, "results folder"))
            << err;
        EXPECT_EQ(c.bFolderLeft, Contains(err, "\n  work file")) << err;
    }
}
