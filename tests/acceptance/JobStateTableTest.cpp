// The state each job kind keeps between jobs, row by row as docs/platform/08-work-files.md
// ("State kept between jobs") lists it, run through skerro and skerro-admin on a real tree: the state of the last job is
// left whole (the control), removed, cut or damaged, or replaced by one that is not the job's own.
// Each row's outcome is the one the table states:
//  - compared: the incremental collects the change and names the deleted file;
//  - fallback: the job goes on without the state and collects every item as new; it tells the job
//    manager (an event naming the state and the last good job) and the person (a line of the
//    summary), since the deletions since that job go unreported until the next full job;
//  - refused: the job fails with the pending cause naming the state and hands nothing on.
// Whatever the outcome, nothing of the tree is missing and no existing path is reported deleted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <list>
#include <set>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"
#include "Host/CSkerroHost.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/Index/CIndexFileStore.h"
#include "Platform/IndexTransmitter/CIdxLogWriterInitArchiveFile.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

void SetOld(const std::string& path)
{
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// Runs one fixed statement on a SQLite change store, as any SQLite writer would.
void ChangeStore(const std::string& store, const char* sql)
{
    CSQLiteDatabase db;
    ASSERT_FALSE(db.Open(store, CSQLiteDatabase::eReadWrite, 5000).IsError()) << store;
    ASSERT_FALSE(db.Execute(sql).IsError()) << sql;
}

// Gives the closing line of a dir-change image another writer: a whole image of another job.
void RenameWriter(const std::string& image, const std::string& job)
{
    std::string text = CTempAgentHome::ReadFile(image);
    const size_t end = text.rfind("#end ");
    ASSERT_NE(std::string::npos, end) << text;
    const size_t count = text.find(' ', end + 5);
    const size_t writer = text.find(' ', count + 1);
    ASSERT_NE(std::string::npos, writer) << text;
    text.replace(count + 1, writer - count - 1, job);
    CTempAgentHome::WriteFile(image, text);
}

enum EKind
{
    eFileSystemImage,  // the file-system job's flat image
    eSQLiteStore,      // the SQLite change store
    eAnalyticsImage,   // file analytics (its image in the "Analytics" folder)
    eSnapDiffCatalog,  // the SnapDiff catalog's previous snapshot
};

enum EOutcome
{
    eCompared,
    eFallback,
    eRefused,
};

const long long kFull = 6101;
const long long kIncremental = 6102;

// One agent home of a row, over a tree of two folders whose files are older than any scan.
class CStateHome
{
public:
    void MakeTree()
    {
        t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/b").c_str(), 0755));
        for (const char* name : {"/a/keep.txt", "/a/gone.txt", "/b/stay.txt"})
        {
            CTempAgentHome::WriteFile(t + name, std::string("content of ") + name);
            SetOld(t + name);
        }
    }

    // The subclient of the row's kind, and its full job, whose phase after the scan is done.
    void FullJob(EKind kind)
    {
        if (kind == eSnapDiffCatalog)
        {
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
            ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "snapEngine=3"})) << home.Err();
            ::mkdir((home.Home() + "/Filer").c_str(), 0750);
            CTempAgentHome::WriteFile(home.Home() + "/Filer/filer.json",
                                      "{\"fileSystems\": [{\"array\": \"fas1\", \"name\": \"vol1\", \"source\": \"" + t +
                                          "\", \"path\": \"/vol/vol1\", \"flexGroup\": \"false\"}]}");
            ASSERT_EQ(0, TakeSnapshot(kFull)) << home.Err();
            ASSERT_EQ(0, home.Scan(kFull, 1, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
            return;
        }
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (kind == eSQLiteStore)
            CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
        if (kind == eAnalyticsImage)
        {
            QDPlatformInfo settings;
            ASSERT_EQ(0, settings.setString("FileSystemAgent", "nSkipChangeTimeCheckAnalytics", "1"));
        }
        AcceptanceHome::LetTheSecondPass();
        ASSERT_EQ(0, home.Scan(kFull, 1, Extra(kind, 1))) << home.Err();
        ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
        // Analytics completes in its scan phase, which makes its image the previous one.
        if (kind != eAnalyticsImage)
        {
            ASSERT_TRUE(home.FinishBackupPhase(kFull, 1)) << home.Err();
        }
        AcceptanceHome::LetTheSecondPass();
    }

    int TakeSnapshot(long long job) { return home.Admin({"snapshot", "take", "--job", std::to_string(job), "--source", t}); }

    // The index answers for the tree that the previous snapshot was `snapshot`.
    void IndexNamesPrevious(long long job, const std::string& snapshot)
    {
        const std::string folder = home.Home() + "/Jobs/" + std::to_string(job);
        std::filesystem::create_directories(folder);
        CTempAgentHome::WriteFile(folder + "/browse.xml",
                                  "<IdxBrowseScript><browse path=\"" + t +
                                      "\"><databrowse_BrowseResponseList><responses respType=\"1\"><result><items name=\"" + t +
                                      "\"><advancedData archiveFileId=\"7\"><idxMetaData><nasMetaData prevFullSnap=\"" + snapshot +
                                      "\" prevIncrSnap=\"" + snapshot +
                                      "\" volumePath=\"" + previousVolume + "\"/></idxMetaData></advancedData></items></result></responses>"
                                      "</databrowse_BrowseResponseList></browse></IdxBrowseScript>");
    }

    // Analytics completes in its scan phase: the job manager names the full and its reference
    // time to the incremental from the full's journal.
    std::vector<std::string> Extra(EKind kind, int level) const
    {
        if (kind != eAnalyticsImage)
            return {};
        if (level == 1)
            return {"-fla"};
        std::string reference;
        for (const std::string& line : home.Journal(kFull))
            if (StartsWith(line, "setReferenceTime "))
                reference = line.substr(17);
        return {"-fla", "-lf", std::to_string(kFull), "-r", reference};
    }

    // The folder of the row's collect files.
    std::string CollectFolder(EKind kind) const { return home.Results() + (kind == eAnalyticsImage ? "/Analytics" : ""); }

    int Incremental(EKind kind)
    {
        if (kind == eSnapDiffCatalog)
            return home.Scan(kIncremental, 2,
                             {"-snap", "--snapRefTime", "2000", "-dm", "dm1", "-pcj", std::to_string(kFull)});
        return home.Scan(kIncremental, 2, Extra(kind, 2));
    }

    AcceptanceHome home;
    std::string t;
    // The volume the index names for the previous snapshot.
    std::string previousVolume = "/vol/vol1";
};
}  // namespace

TEST(AcceptanceJobStateTable, EachRowOfTheStateTable)
{
    struct Row
    {
        const char* name;
        EKind kind;
        EOutcome outcome;
        // Damages the state the full job left (its path given); empty: left whole.
        std::function<void(CStateHome&, const std::string&)> damage;
        // The state's path below the collect folder (SnapDiff: the snapshot the index names).
        const char* state;
        // What the summary, the event or the cause says of the state (after its path).
        const char* said;
    };
    const auto remove = [](CStateHome&, const std::string& path) { ASSERT_EQ(0, ::unlink(path.c_str())) << path; };
    const auto cut = [](CStateHome&, const std::string& path) { ASSERT_EQ(0, ::truncate(path.c_str(), 100)) << path; };
    const auto otherImageWriter = [](CStateHome&, const std::string& path) { RenameWriter(path, "6099"); };
    const Row rows[] = {
        {"file system: the full's image (control)", eFileSystemImage, eCompared, nullptr, "DCTot.qdf", ""},
        {"file system: image missing", eFileSystemImage, eFallback, remove, "DCTot.qdf", "is missing"},
        {"file system: image of another job", eFileSystemImage, eRefused, otherImageWriter, "DCTot.qdf",
         "was written by job 6099, not by job 6101"},
        {"file system: image cut short", eFileSystemImage, eRefused, cut, "DCTot.qdf", "incomplete or damaged"},
        {"SQLite store: the full's store (control)", eSQLiteStore, eCompared, nullptr, "DirChangeFull.db", ""},
        {"SQLite store: store missing", eSQLiteStore, eFallback, remove, "DirChangeFull.db", "is missing"},
        {"SQLite store: completion mark gone (a killed run)", eSQLiteStore, eFallback,
         [](CStateHome&, const std::string& path) { ChangeStore(path, "DELETE FROM StoreState WHERE Key='Complete'"); },
         "DirChangeFull.db", "is incomplete or damaged"},
        {"SQLite store: store of another job", eSQLiteStore, eRefused,
         [](CStateHome&, const std::string& path) { ChangeStore(path, "UPDATE StoreState SET Value='6099' WHERE Key='JobId'"); },
         "DirChangeFull.db", "was written by job 6099, not by job 6101"},
        {"analytics: the full's image (control)", eAnalyticsImage, eCompared, nullptr, "DCTot.qdf", ""},
        {"analytics: image missing", eAnalyticsImage, eFallback, remove, "DCTot.qdf", "is missing"},
        {"analytics: image of another job", eAnalyticsImage, eRefused, otherImageWriter, "DCTot.qdf",
         "was written by job 6099, not by job 6101"},
        {"SnapDiff: the full's snapshot (control)", eSnapDiffCatalog, eCompared, nullptr, "sd_6101", ""},
        {"SnapDiff: another job's snapshot", eSnapDiffCatalog, eFallback,
         [](CStateHome& test, const std::string&) { ASSERT_EQ(0, test.TakeSnapshot(6099)) << test.home.Err(); },
         "sd_6099", "is refused: "},
        {"SnapDiff: the full's snapshot named on another volume", eSnapDiffCatalog, eFallback,
         [](CStateHome& one, const std::string&) { one.previousVolume = "/vol/other"; }, "sd_6101",
         "is of volume [/vol/other], not of [/vol/vol1]"},
    };
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const Row& row : rows)
    {
        turns.Add([&] {
            SCOPED_TRACE(row.name);
            CStateHome one;
            AcceptanceHome& home = one.home;
            const std::string& t = one.t;
            one.MakeTree();
            one.FullJob(row.kind);
            if (::testing::Test::HasFatalFailure())
                return;
            // Changes since the full: a file deleted and one created.
            ASSERT_EQ(0, ::unlink((t + "/a/gone.txt").c_str()));
            CTempAgentHome::WriteFile(t + "/a/new.txt", "new");
            const bool snapDiff = row.kind == eSnapDiffCatalog;
            const std::string state = snapDiff ? row.state : one.CollectFolder(row.kind) + "/" + row.state;
            if (row.damage)
                row.damage(one, state);
            if (snapDiff)
            {
                ASSERT_EQ(0, one.TakeSnapshot(kIncremental)) << home.Err();
                one.IndexNamesPrevious(kIncremental, row.state);
            }
            const int code = one.Incremental(row.kind);
            const std::string said = home.Out() + home.Err();
            const std::vector<std::string> journal = home.Journal(kIncremental);
            const std::string journalText = AcceptanceHome::Joined(journal);
            std::vector<std::string> markers;
            const std::map<std::string, int> items = AcceptanceHome::CollectedPathsIn(one.CollectFolder(row.kind), 2, &markers);

            // Never an existing path reported deleted.
            const std::set<std::string> tree = AcceptanceHome::TreePaths(t);
            for (const std::string& marker : markers)
            {
                if (StartsWith(marker, "??d") || StartsWith(marker, "??D"))
                {
                    EXPECT_EQ(0u, tree.count(marker.substr(3))) << marker;
                }
            }
            if (row.outcome == eRefused)
            {
                EXPECT_EQ(CSkerroHost::eExitPhaseFailed, code) << said;
                EXPECT_TRUE(Contains(said, "scan phase failed")) << said;
                EXPECT_TRUE(Contains(said, "[" + state + "]")) << said;
                EXPECT_TRUE(Contains(said, row.said)) << said;
                EXPECT_TRUE(Contains(journalText, "setPendingCause 0x0600001e \"" + state + "\"")) << journalText;
                EXPECT_TRUE(items.empty()) << "a refused job handed on collect files";
                AcceptanceHome::Outcome(std::string(row.name) + ": refused");
                return;
            }
            EXPECT_EQ(CSkerroHost::eExitFinished, code) << said;
            EXPECT_FALSE(Contains(said, "failed")) << said;
            // Nothing missing: the new file is collected, and every file when all counts as new.
            EXPECT_EQ(1u, items.count(t + "/a/new.txt")) << testing::PrintToString(items);
            const std::string summaryLine = "  earlier state     The ";
            if (row.outcome == eCompared)
            {
                EXPECT_EQ(0u, items.count(t + "/b/stay.txt")) << testing::PrintToString(items);
                EXPECT_EQ(1u, std::count(markers.begin(), markers.end(), "??d" + t + "/a/gone.txt")) << testing::PrintToString(markers);
                EXPECT_FALSE(Contains(said, summaryLine)) << said;
                EXPECT_FALSE(Contains(journalText, "0x110000d5")) << journalText;
                EXPECT_FALSE(Contains(journalText, "0x110000d4")) << journalText;
                return;
            }
            for (const char* name : {"/a/keep.txt", "/a/new.txt", "/b/stay.txt"})
                EXPECT_EQ(1u, items.count(t + name)) << name << " (everything is new)\n" << testing::PrintToString(items);
            // The person is told which state was not used, what the job did instead and since which
            // job the deletions go unreported.
            const std::string tail = "; items deleted since job " + std::to_string(kFull) +
                                     " are not reported until the next full backup";
            const std::string instead = snapDiff ? ": the path is walked whole" : ": every item counts as new";
            const size_t at = home.Err().find(summaryLine);
            if (at == std::string::npos)
            {
                ADD_FAILURE() << "no summary line of the fallback\n" << said;
                return;
            }
            const std::string line = home.Err().substr(at, home.Err().find('\n', at) - at);
            EXPECT_TRUE(Contains(line, "[" + state + "]")) << line;
            EXPECT_TRUE(Contains(line, row.said)) << line;
            EXPECT_TRUE(Contains(line, instead + tail)) << line;
            // And the job manager, by the job event of the fallback with the state and the last good job.
            // A refused snapshot keeps the SnapDiff catalog's own event for it.
            if (snapDiff && Contains(row.said, "refused"))
                EXPECT_EQ(1u, home.JournalCalls(kIncremental, "MajorEvent 0x110000d4").size()) << journalText;
            else
            {
                const std::vector<std::string> events = home.JournalCalls(kIncremental, "MinorEvent 0x110000d5");
                EXPECT_EQ(1u, events.size()) << journalText;
                if (events.empty())
                    return;
                EXPECT_TRUE(Contains(events[0], "\"The ")) << events[0];
                EXPECT_TRUE(Contains(events[0], "[" + state + "]")) << events[0];
                EXPECT_TRUE(Contains(events[0], "\"" + instead.substr(2) + "\" \"job " + std::to_string(kFull) + "\"")) << events[0];
            }
            AcceptanceHome::Outcome(std::string(row.name) + ": " + line.substr(summaryLine.size() - 4));
        });
    }
    turns.Run();
}

// The block-level offline catalog keeps its image ("DirChange.qdf") between catalogs of the
// subclient. One it cannot read is never compared with in part: the catalog fails naming it.
TEST(AcceptanceJobStateTable, BlockLevelOfflineCatalogRow)
{
    struct Row
    {
        const char* name;
        bool bDamaged;
    };
    const Row rows[] = {{"the last catalog's image (control)", false}, {"image cut short", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", "/vol/a"})) << home.Err();
        CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                                  "{\"jobs\":[{\"jobId\":\"7000\",\"archiveFiles\":[{\"id\":\"5000\",\"type\":\"1\"}]}]}");
        const std::string volume = home.Home() + "/LiveMount/images/61";
        std::filesystem::create_directories(volume + "/d");
        CTempAgentHome::WriteFile(volume + "/d/file61", "data\n");
        CTempAgentHome::WriteFile(volume + "/d/gone", "data\n");
        const auto catalog = [&home](long long job) {
            const std::string folder = home.Home() + "/Jobs/" + std::to_string(job);
            std::filesystem::create_directories(folder);
            CTempAgentHome::WriteFile(folder + "/browse.xml",
                                      "<IdxBrowseScript><browse operation=\"0\"><databrowse_BrowseResponseList><responses "
                                      "respType=\"1\"><result><items name=\"/vol/a\"><advancedData archiveFileId=\"61\"/></items>"
                                      "</result></responses></databrowse_BrowseResponseList></browse></IdxBrowseScript>");
            return home.Scan(job, 2, {"-BlkOfflineCat", "-srcJob", "7000", "-d", "dm1", "-cn", "c1"});
        };
        ASSERT_EQ(0, catalog(7101)) << home.Out() << home.Err();
        const std::string image = home.Results() + "/DirChange.qdf";
        ASSERT_TRUE(CTempAgentHome::Exists(image));
        ASSERT_EQ(0, ::unlink((volume + "/d/gone").c_str()));
        CTempAgentHome::WriteFile(volume + "/d/new", "data\n");
        if (row.bDamaged)
        {
            ASSERT_EQ(0, ::truncate(image.c_str(), 40)) << image;
        }

        ASSERT_EQ(row.bDamaged ? CSkerroHost::eExitPhaseFailed : CSkerroHost::eExitFinished, catalog(7102))
            << home.Out() << home.Err();
        const std::string said = home.Out() + home.Err();
        const std::string documents =
            CTempAgentHome::ReadFile(home.Results() + "/" + CIdxLogWriterInitArchiveFile::DocumentFileName(61));
        EXPECT_TRUE(home.JournalCalls(7102, "MinorEvent 0x110000d5").empty()) << AcceptanceHome::Joined(home.Journal(7102));
        EXPECT_FALSE(Contains(said, "earlier state")) << said;
        if (!row.bDamaged)
        {
            EXPECT_FALSE(Contains(said, "failed")) << said;
            EXPECT_TRUE(Contains(documents, "/vol/a/d/new")) << documents;
            continue;
        }
        EXPECT_TRUE(Contains(said, "scan phase failed")) << said;
        EXPECT_TRUE(Contains(said, "The dir-change image [" + image + "] is incomplete or damaged")) << said;
        EXPECT_FALSE(Contains(documents, "\"deleted\":true")) << "nothing named deleted from part of an image\n" << documents;
        AcceptanceHome::Outcome(std::string("block-level offline catalog, ") + row.name + ": refused");
    }
}

// The index-v1 snapshot copy takes the reuse file its catalog left (stored with the catalog's
// job files): whole and in range, or the copy fails naming it and hands nothing on.
TEST(AcceptanceJobStateTable, IndexV1SnapshotCopyRow)
{
    AcceptanceHome home;
    const std::string t = home.Tree();
    ASSERT_EQ(0, ::mkdir((t + "/a").c_str(), 0755));
    CTempAgentHome::WriteFile(t + "/a/f1", "one\n");
    ASSERT_TRUE(home.DefineSubclient({"--app-type", "106", "--option", "indexingV2=false"})) << home.Err();
    ASSERT_EQ(0, home.Admin({"snapshot", "take", "--job", "7001", "--source", t})) << home.Err();
    ASSERT_EQ(0, home.Scan(7001, 2, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"})) << home.Out() << home.Err();
    std::list<std::string> stored;
    ASSERT_FALSE(CIndexFileStore::StoreJobFiles(2, 17, 7001, home.Results(), stored).IsError());
    const std::string reuse = CIndexFileStore::FolderOf(2, 17, 7001) + "/7001_reusecollect.qdf";
    const std::string whole = CTempAgentHome::ReadFile(reuse);
    CTempAgentHome::WriteFile(home.Home() + "/Server/archivemanager.json",
                              "{\"jobs\": [{\"jobId\": \"7001\", \"dataMover\": \"dm1*dm1*8400*0\", \"archiveFiles\": ["
                              "{\"id\": \"5001\", \"type\": \"1\", \"creationTime\": \"900\"},"
                              "{\"id\": \"5002\", \"type\": \"6\", \"creationTime\": \"950\", \"lastOfCycleTime\": \"1500\"}]}]}");
    struct Row
    {
        const char* name;
        std::string text;
        bool bRefused;
    };
    const Row rows[] = {
        {"the catalog's reuse file (control)", whole, false},
        {"cut short", whole.substr(0, whole.size() - 1), true},
        {"a key of another writer", "nStream 1\nnextCollectFileNum 3\nskipCol 0\nSizeofbackup 2\nother 1\n", true},
    };
    long long job = 8600;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CTempAgentHome::WriteFile(reuse, row.text);
        ASSERT_EQ(row.bRefused ? CSkerroHost::eExitPhaseFailed : CSkerroHost::eExitFinished,
                  home.Scan(++job, 2, {"-snaptape", "-sjid", "7001", "-dm", "dm1*dm1*8400*0"}))
            << home.Out() << home.Err();
        const std::string said = home.Out() + home.Err();
        const std::string phase = AcceptanceHome::Joined(home.JournalCalls(job, "concatPhaseParams"));
        EXPECT_FALSE(Contains(said, "earlier state")) << said;
        if (!row.bRefused)
        {
            EXPECT_FALSE(Contains(said, "failed")) << said;
            EXPECT_TRUE(Contains(phase, " -numcol ")) << phase;
            continue;
        }
        EXPECT_TRUE(Contains(said, "scan phase failed")) << said;
        EXPECT_TRUE(Contains(said, "reusecollect.qdf] is incomplete or damaged")) << said;
        EXPECT_FALSE(home.JournalCalls(job, "setPendingCause 0x11000027").empty()) << AcceptanceHome::Joined(home.Journal(job));
        EXPECT_EQ("", phase) << "nothing handed on";
        AcceptanceHome::Outcome(std::string("index-v1 copy, reuse file ") + row.name + ": refused");
    }
}
