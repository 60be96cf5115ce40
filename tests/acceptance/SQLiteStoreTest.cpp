// The file-system scan with the SQLite change store ("nUseSQLiteDirchange" = 1): a full scan
// leaves the image of the tree in "DirChangePending.db", the phase after it copies that store to
// the previous store's name, and the incremental compares against it: deleted items as "??D" and
// "??d" lines, new folders and new files the scan did not select as plain lines, each once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "AcceptanceHome.h"
#include "Platform/Storage/CContentContainer.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Count(const std::map<std::string, int>& paths, const std::string& path)
{
    const auto it = paths.find(path);
    return it == paths.end() ? 0 : it->second;
}

void Write(const std::string& path, const std::string& text) { CTempAgentHome::WriteFile(path, text); }

void MakeFolder(const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)) << path; }

void SetOld(const std::string& path)
{
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// Rows of a query over a store, read as any SQLite reader would: column 0 as text.
std::vector<std::string> Rows(const std::string& database, const char* sql)
{
    std::vector<std::string> rows;
    CSQLiteDatabase db;
    CSQLiteStatement query;
    bool bRow = false;
    if (db.Open(database, CSQLiteDatabase::eReadOnly, 5000).IsError() || query.Prepare(db, sql).IsError())
    {
        ADD_FAILURE() << "cannot read " << database;
        return rows;
    }
    while (!query.Step(bRow).IsError() && bRow)
        rows.push_back(query.ColumnText(0));
    return rows;
}

std::vector<std::string> Markers(const std::vector<std::string>& markers, const char* kind)
{
    std::vector<std::string> found;
    for (const std::string& marker : markers)
        if (marker.compare(0, 3, kind) == 0)
            found.push_back(marker.substr(3));
    std::sort(found.begin(), found.end());
    return found;
}

class AcceptanceSQLiteStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Some cases make trees and stores of thousands of items: in memory where the test may
        // mount (see CaseInMemory), else on the disk.
        home.CaseInMemory();
        t = home.Tree();
        MakeFolder(t + "/a");
        Write(t + "/a/keep.txt", "keep");
        Write(t + "/a/del.txt", "del");
        MakeFolder(t + "/gone");
        Write(t + "/gone/x", "x");
        MakeFolder(t + "/gone/sub");
        Write(t + "/gone/sub/y", "y");
        for (const char* path : {"/a/keep.txt", "/a/del.txt", "/gone/x", "/gone/sub/y"})
            SetOld(t + path);
        outside = home.Base() + "/outside";
        MakeFolder(outside);
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        Write(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
        AcceptanceHome::LetTheSecondPass();
    }

    std::string Store(const std::string& name) const { return home.Results() + "/" + name; }

    AcceptanceHome home;
    std::string t;
    std::string outside;
};

TEST_F(AcceptanceSQLiteStore, FullThenIncrementalThroughTheStore)
{
    ASSERT_EQ(0, home.Scan(3001, 1)) << home.Err();
    const std::string log = CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log");
    EXPECT_TRUE(Contains(log, "Using SQLite based ScanJob")) << log;
    // The image: one row per folder by full path, one per file under its folder, the scan's
    // selection marked.
    const std::string pending = Store("DirChangePending.db");
    const std::vector<std::string> folders = Rows(pending, "SELECT Path FROM Folders ORDER BY Path");
    for (const std::string& folder : {t, t + "/a", t + "/gone", t + "/gone/sub"})
        EXPECT_EQ(1, std::count(folders.begin(), folders.end(), folder)) << folder;
    EXPECT_EQ((std::vector<std::string>{t + "/a|del.txt", t + "/a|keep.txt", t + "/gone|x", t + "/gone/sub|y"}),
              Rows(pending, "SELECT d.Path || '|' || f.Name FROM Files f JOIN Folders d ON d.Id=f.ParentId "
                            "ORDER BY d.Path, f.Name"));
    for (const std::string& document : Rows(pending, "SELECT Metadata FROM Files"))
        EXPECT_TRUE(Contains(document, "<State Collect=\"true\"/>")) << document;
    std::map<std::string, int> full = home.CollectedPaths(1);
    EXPECT_EQ(1, Count(full, t + "/a/keep.txt"));
    EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/FilterTot.qdf"));
    // The subclient's own files go with the collect file of the volume "/" (the tree's own when
    // it lies there, one of its own otherwise).
    std::string rootCollect;
    for (const auto& entry : home.CollectFileVolumes())
        if (entry.second == "/")
            rootCollect = entry.first;
    ASSERT_FALSE(rootCollect.empty()) << testing::PrintToString(home.CollectFileVolumes());
    EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(home.Results() + "/" + rootCollect), "%SCFILES%")) << rootCollect;
    bool bComplete = false;
    for (const std::string& line : home.Journal(3001))
        bComplete = bComplete || line.compare(0, 10, "complete 1") == 0;
    EXPECT_TRUE(bComplete) << testing::PrintToString(home.Journal(3001));
    ASSERT_TRUE(home.FinishBackupPhase(3001, 1)) << home.Err();
    ASSERT_TRUE(CTempAgentHome::Exists(Store("DirChangeFull.db")));

    // The changes: a folder with contents and a single file removed, folders and files added,
    // an old file moved in.
    ASSERT_EQ(0, ::unlink((t + "/gone/sub/y").c_str()));
    ASSERT_EQ(0, ::rmdir((t + "/gone/sub").c_str()));
    ASSERT_EQ(0, ::unlink((t + "/gone/x").c_str()));
    ASSERT_EQ(0, ::rmdir((t + "/gone").c_str()));
    ASSERT_EQ(0, ::unlink((t + "/a/del.txt").c_str()));
    MakeFolder(t + "/new");
    MakeFolder(t + "/new/deeper");
    Write(t + "/new/fresh.txt", "fresh");
    Write(t + "/a/added.txt", "added");
    Write(outside + "/moved.txt", "moved");
    SetOld(outside + "/moved.txt");
    ASSERT_EQ(0, ::rename((outside + "/moved.txt").c_str(), (t + "/a/moved.txt").c_str()));
    SetOld(t + "/a/moved.txt");

    ASSERT_EQ(0, home.Scan(3002, 2)) << home.Err();
    std::vector<std::string> markers;
    std::map<std::string, int> inc = home.CollectedPaths(2, &markers);
    EXPECT_EQ(std::vector<std::string>{t + "/gone"}, Markers(markers, "??D")) << testing::PrintToString(markers);
    EXPECT_EQ(std::vector<std::string>{t + "/a/del.txt"}, Markers(markers, "??d")) << testing::PrintToString(markers);
    for (const std::string& path : {t + "/new", t + "/new/deeper", t + "/new/fresh.txt", t + "/a/added.txt",
                                    t + "/a/moved.txt"})
        EXPECT_EQ(1, Count(inc, path)) << path << "\n" << testing::PrintToString(inc);
    EXPECT_EQ(0, Count(inc, t + "/a/keep.txt"));
    // The moved-in file (its change time is new) is marked collected in the store, once.
    const std::vector<std::string> moved =
        Rows(Store("DirChangePending.db"), "SELECT f.Metadata FROM Files f WHERE f.Name='moved.txt'");
    ASSERT_EQ(1u, moved.size());
    EXPECT_TRUE(Contains(moved[0], "Collect=\"true\"")) << moved[0];
    for (const auto& entry : inc)
        EXPECT_EQ(1, entry.second) << entry.first;
    ASSERT_TRUE(home.FinishBackupPhase(3002, 2)) << home.Err();
    AcceptanceHome::Outcome("SQLite store: full and incremental, " + std::to_string(inc.size()) + " items collected");
}

// Names with quotes, ";", blanks, "|", a line break and bytes that are not UTF-8 are stored byte for
// byte: an unchanged tree gives no line, a removed one gives its own line.
TEST_F(AcceptanceSQLiteStore, OddNamesRoundTripThroughTheStore)
{
    const std::vector<std::string> names = {"a\"b", "c;d", "e f", "g|h", "i\nj", std::string("k\xff\xfel")};
    MakeFolder(t + "/odd");
    for (const std::string& name : names)
    {
        MakeFolder(t + "/odd/" + name);
        Write(t + "/odd/" + name + "/" + name, "odd");
        SetOld(t + "/odd/" + name + "/" + name);
    }
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(3401, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(3401, 1)) << home.Err();
    const std::vector<std::string> stored =
        Rows(Store("DirChangePending.db"), "SELECT Name FROM Files f JOIN Folders d ON d.Id=f.ParentId "
                                           "WHERE d.Path LIKE '%/odd/%' ORDER BY Name");
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, stored);

    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(3402, 2)) << home.Err();
    std::vector<std::string> markers;
    std::map<std::string, int> inc = home.CollectedPaths(2, &markers);
    for (const auto& entry : inc)
        EXPECT_EQ(std::string::npos, entry.first.find("/odd/")) << "unchanged, yet collected: " << entry.first;
    EXPECT_TRUE(Markers(markers, "??d").empty() && Markers(markers, "??D").empty()) << testing::PrintToString(markers);

    ASSERT_EQ(0, ::unlink((t + "/odd/" + names[5] + "/" + names[5]).c_str()));
    ASSERT_EQ(0, ::unlink((t + "/odd/" + names[4] + "/" + names[4]).c_str()));
    ASSERT_EQ(0, home.Scan(3403, 2)) << home.Err();
    markers.clear();
    home.CollectedPaths(2, &markers);
    std::vector<std::string> gone = {t + "/odd/" + names[4] + "/" + names[4], t + "/odd/" + names[5] + "/" + names[5]};
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, Markers(markers, "??d"));
    EXPECT_TRUE(Markers(markers, "??D").empty()) << testing::PrintToString(markers);
    // The journal files of the open store are no subclient files: they are gone once it is closed.
    for (const std::string& marker : markers)
        EXPECT_EQ(std::string::npos, marker.find(".db-")) << marker;
}

// A store left by a scan that never closed it (killed) is refused as previous store: the
// incremental says so in the log and collects more, never less.
TEST_F(AcceptanceSQLiteStore, IncompletePreviousStoreIsRefused)
{
    ASSERT_EQ(0, home.Scan(3101, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(3101, 1)) << home.Err();
    const std::string full = Store("DirChangeFull.db");
    ASSERT_EQ(0, ::unlink(full.c_str()));
    {
        KJ::CContentContainer killed;
        int64_t id = -1;
        ASSERT_FALSE(killed.SetName(full).IsError());
        ASSERT_FALSE(killed.OpenExistingOrCreate().IsError());
        ASSERT_FALSE(killed.InsertFolder(t, "<Metadata/>", 1, id).IsError());
    }
    ASSERT_EQ(0, home.Scan(3102, 2)) << home.Err();
    const std::string log = CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log");
    EXPECT_TRUE(Contains(log, "has no completion mark")) << log;
    std::map<std::string, int> inc = home.CollectedPaths(2);
    for (const std::string& path : {t + "/a/keep.txt", t + "/a/del.txt", t + "/gone/x", t + "/gone/sub/y"})
        EXPECT_EQ(1, Count(inc, path)) << path;
    // Files the scan did not select were collected by the comparison and marked so in the store.
    const std::vector<std::string> keep =
        Rows(Store("DirChangePending.db"), "SELECT f.Metadata FROM Files f WHERE f.Name='keep.txt'");
    ASSERT_EQ(1u, keep.size());
    EXPECT_TRUE(Contains(keep[0], "<State Collect=\"true\" Updated=\"true\"/>")) << keep[0];
    // They are items to back up, not deleted items, and the phase completes.
    const std::string said = home.Out() + home.Err();
    EXPECT_TRUE(Contains(said, "scan phase finished")) << said;
    EXPECT_TRUE(Contains(said, "items to back up  ")) << said;
    EXPECT_FALSE(Contains(said, "items to back up  0\n")) << said;
    EXPECT_TRUE(Contains(said, "deleted items     0\n")) << said;
    AcceptanceHome::Outcome("incomplete previous store refused; everything collected again");
}

// An incremental whose previous store is missing (removed after the phase took it) counts every
// item as new: each folder and file of the tree is collected once, the store holds a row for each,
// the files the scan did not select are marked collected by the comparison (more of them than one
// transaction of marks, 10,000, holds), the file the scan selected keeps its own mark only, and
// the store is closed whole.
TEST_F(AcceptanceSQLiteStore, MissingPreviousStoreCollectsEverythingOnce)
{
    std::string out, err;
    ASSERT_EQ(0, RunProgram({"/usr/bin/python3", std::string(SKERRO_SOURCE_DIR) + "/bench/mktree.py", t + "/data",
                             "--files", "10500"},
                            out, err))
        << err;
    AcceptanceHome::LetTheSecondPass();
    ASSERT_EQ(0, home.Scan(3701, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(3701, 1)) << home.Err();
    ASSERT_EQ(0, ::unlink(Store("DirChangeFull.db").c_str()));
    const std::string added = t + "/a/added.txt";
    Write(added, "added");

    ASSERT_EQ(0, home.Scan(3702, 2)) << home.Err();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(3702), "every item counts as new"));
    const std::set<std::string> tree = AcceptanceHome::TreePaths(t);
    const std::map<std::string, int> inc = home.CollectedPaths(2);
    size_t notOnce = 0, treeFiles = 0;
    for (const std::string& path : tree)
    {
        notOnce += Count(inc, path) == 1 ? 0 : 1;
        treeFiles += std::filesystem::is_directory(path) ? 0 : 1;
    }
    EXPECT_EQ(0u, notOnce) << "paths of the tree not collected exactly once";
    ASSERT_GT(treeFiles, 10500u);

    const std::string pending = Store("DirChangePending.db");
    EXPECT_FALSE(KJ::CContentContainer::CheckComplete(pending).IsError());
    const std::vector<std::string> files =
        Rows(pending, "SELECT d.Path || '/' || f.Name || '|' || f.Metadata FROM Files f JOIN Folders d ON d.Id=f.ParentId");
    EXPECT_EQ(treeFiles, files.size());
    size_t wrongMark = 0;
    for (const std::string& row : files)
    {
        const std::string path = row.substr(0, row.find('|'));
        const bool byComparison = path != added;
        const bool right = tree.count(path) == 1 && Contains(row, "<State Collect=\"true\"") &&
                           Contains(row, "Updated=\"true\"") == byComparison;
        if (!right && wrongMark++ < 3)
            ADD_FAILURE() << "wrong row or mark: " << row;
    }
    EXPECT_EQ(0u, wrongMark);
    AcceptanceHome::Outcome("SQLite store missing: " + std::to_string(inc.size()) + " items collected, " +
                            std::to_string(files.size()) + " file rows marked");
}

// What a killed attempt leaves behind (a pending store with rows, marks and no completion mark)
// is not built on: the next attempt's store holds exactly this tree.
TEST_F(AcceptanceSQLiteStore, LeftoverPendingStoreIsReplaced)
{
    std::filesystem::create_directories(home.Results());
    {
        KJ::CContentContainer killed;
        int64_t folder = -1, file = -1;
        ASSERT_FALSE(killed.SetName(Store("DirChangePending.db")).IsError());
        ASSERT_FALSE(killed.OpenExistingOrCreate().IsError());
        ASSERT_FALSE(killed.InsertFolder(t + "/stale", "<Metadata/>", 1, folder).IsError());
        ASSERT_FALSE(killed.InsertFolder(t + "/a", "<Metadata/>", 1, folder).IsError());
        ASSERT_FALSE(killed.InsertOrUpdateFile(folder, "keep.txt", "<Metadata><State Collect=\"true\"/></Metadata>", 1, file)
                         .IsError());
    }
    ASSERT_EQ(0, home.Scan(3301, 1)) << home.Err();
    const std::string pending = Store("DirChangePending.db");
    EXPECT_TRUE(Rows(pending, "SELECT Path FROM Folders WHERE Path LIKE '%/stale'").empty());
    EXPECT_EQ((std::vector<std::string>{t + "/a|del.txt", t + "/a|keep.txt", t + "/gone|x", t + "/gone/sub|y"}),
              Rows(pending, "SELECT d.Path || '|' || f.Name FROM Files f JOIN Folders d ON d.Id=f.ParentId "
                            "ORDER BY d.Path, f.Name"));
    EXPECT_EQ(std::vector<std::string>{"1"}, Rows(pending, "SELECT Value FROM StoreState WHERE Key='Complete'"));
    EXPECT_FALSE(CTempAgentHome::Exists(pending + "-wal"));
}

// Faults of the store through skerro: the phase fails and says why.
TEST_F(AcceptanceSQLiteStore, FaultsFailThePhaseWithTheirCause)
{
    struct Case
    {
        const char* name;
        const char* settings;
        bool folderInPlace;  // a folder where the pending store goes
        const char* cause;
        const char* journal;
    } cases[] = {
        {"store cannot be made", "", true, "DirChangePending.db]: Is a directory", nullptr},
        {"scan retries used up", "MaxScanRetries=0\n", false, "Scan exceeds max scan retries!",
         "setPendingCause win32 0x13000457 \"Scan exceeds max scan retries!\""},
    };
    long long job = 3200;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write(home.Home() + "/settings.ini", std::string("[FileSystemAgent]\nnUseSQLiteDirchange=1\n") + c.settings);
        std::error_code ignored;
        std::filesystem::remove_all(Store("DirChangePending.db"), ignored);
        if (c.folderInPlace)
            std::filesystem::create_directories(Store("DirChangePending.db"));
        EXPECT_EQ(4, home.Scan(++job, 1)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "skerro: scan phase failed; failure sent to the job manager: ")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.cause)) << home.Err();
        if (c.journal)
        {
            bool journaled = false;
            for (const std::string& line : home.Journal(job))
                journaled = journaled || line == c.journal;
            EXPECT_TRUE(journaled) << testing::PrintToString(home.Journal(job));
        }
        EXPECT_FALSE(CTempAgentHome::Exists(Store("DirChangeFull.db")));
    }
}

// Faults of the store and of the deleted-items collect file, met by an incremental: the full's
// store had a folder of many long-named files that are gone now (their "??d" lines outgrow the
// collect file's buffer), and it lacks an unchanged file (the comparison collects and marks it). The
// phase fails with the fault's cause in skerro's output and in a pending cause of the journal, the
// job is reported failed, its store carries no completion mark (it is never used as a previous
// store), and no file of it is marked collected without its line in a collect file.
TEST_F(AcceptanceSQLiteStore, FaultsFailTheIncrementalAndMarkNothingUnwritten)
{
    MakeFolder(t + "/many");
    const std::string longName(200, 'n');
    for (int i = 0; i < 600; ++i)
        Write(t + "/many/" + longName + std::to_string(i), "");
    ASSERT_EQ(0, home.Scan(3501, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(3501, 1)) << home.Err();
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(0, ::unlink((t + "/many/" + longName + std::to_string(i)).c_str()));
    // A file the previous store lacks, unchanged since: the comparison collects and marks it.
    {
        CSQLiteDatabase previous;
        CSQLiteStatement forget;
        int changed = 0;
        ASSERT_FALSE(previous.Open(Store("DirChangeFull.db"), CSQLiteDatabase::eReadWrite, 5000).IsError());
        ASSERT_FALSE(forget.Prepare(previous, "DELETE FROM Files WHERE Name='keep.txt'").IsError());
        ASSERT_FALSE(forget.Run(changed).IsError());
        ASSERT_EQ(1, changed);
    }
    // A file-size limit of 96 KiB with the limit's signal ignored: a write past it fails with
    // EFBIG. The store and every other file of the phase stay below it; the deleted-items file
    // (some 150 KiB of lines) does not.
    const std::vector<std::string> sizeLimit = {"/bin/sh", "-c", "trap '' XFSZ; exec /usr/bin/prlimit --fsize=98304 \"$@\"",
                                                "sh"};
    const std::string section = "[ContentContainer]\n";
    struct Case
    {
        const char* name;
        std::string settings;
        std::vector<std::string> launcher;
        const char* cause;
        std::string pendingCause;  // what the journal's pending cause holds
    } cases[] = {
        {"read-only database", section + "sReadOnlyStores=*/DirChangePending.db\n", {},
         "attempt to write a readonly database", "attempt to write a readonly database"},
        {"failing insert", section + "sRefuseFileStores=*/DirChangePending.db\n", {}, "file row refused (scripted fault)",
         "file row refused (scripted fault)"},
        // The collect file's own cause: the work file that cannot be written.
        {"failing collect write", "", sizeLimit, "File too large", "0x11000028 \"" + home.Results() + "/CollectInc"},
        {"store failing to close", section + "sFailCloseStores=*/DirChangePending.db\n", {},
         "Writing out the queue of content container", "Writing out the queue of content container"},
    };
    long long job = 3510;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n" + c.settings);
        home.SetScanLauncher(c.launcher);
        AcceptanceHome::LetTheSecondPass();
        EXPECT_EQ(4, home.Scan(++job, 2)) << home.Err();
        home.SetScanLauncher({});
        EXPECT_TRUE(Contains(home.Err(), "skerro: scan phase failed; failure sent to the job manager: ")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.cause)) << home.Err();
        bool told = false, failed = false;
        for (const std::string& line : home.Journal(job))
        {
            told = told || (line.compare(0, 15, "setPendingCause") == 0 && Contains(line, c.pendingCause));
            failed = failed || line.compare(0, 11, "complete 2 ") == 0;
        }
        EXPECT_TRUE(told) << testing::PrintToString(home.Journal(job));
        EXPECT_TRUE(failed) << testing::PrintToString(home.Journal(job));
        const std::string pending = Store("DirChangePending.db");
        EXPECT_TRUE(KJ::CContentContainer::CheckComplete(pending).IsError());
        const std::map<std::string, int> lines = home.CollectedPaths(2);
        for (const std::string& path :
             Rows(pending, "SELECT d.Path || '/' || f.Name FROM Files f JOIN Folders d ON d.Id=f.ParentId "
                           "WHERE f.Metadata LIKE '%Updated=\"true\"%'"))
            EXPECT_EQ(1, Count(lines, path)) << "marked collected without its line: " << path;
    }
}

// What a full scan leaves in its store and collect files: every folder row and file row with its
// document (the time stamp of the batch aside), the collected paths, and whether it was closed whole.
struct SImage
{
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::map<std::string, int> collected;
    bool complete = false;
    bool operator==(const SImage& other) const
    {
        return folders == other.folders && files == other.files && collected == other.collected &&
               complete == other.complete;
    }
};

SImage ImageOf(const AcceptanceHome& home, const std::string& store)
{
    SImage image;
    image.folders = Rows(store, "SELECT Path || '|' || Metadata FROM Folders ORDER BY Path");
    image.files = Rows(store, "SELECT d.Path || '|' || f.Name || '|' || f.Metadata FROM Files f JOIN Folders d ON "
                              "d.Id=f.ParentId ORDER BY d.Path, f.Name");
    image.collected = home.CollectedPaths(1);
    image.complete = !KJ::CContentContainer::CheckComplete(store).IsError();
    return image;
}

void CopyStore(const std::string& from, const std::string& to)
{
    for (const char* suffix : {"", "-wal"})
    {
        std::error_code ignored;
        std::filesystem::remove(to + suffix, ignored);
        if (CTempAgentHome::Exists(from + suffix))
        {
            ASSERT_TRUE(std::filesystem::copy_file(from + suffix, to + suffix)) << from << suffix;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(to + "-shm", ignored);
}

// A full scan on four folder-level threads, killed (SIGKILL) once its store holds a batch: the
// store is left without its completion mark. Run again, the scan gives the same store and collect
// files as a run that was never interrupted, and nothing of what the killed run stored and is gone
// since. The killed store offered as previous store is refused as incomplete and the incremental
// collects every file.
TEST_F(AcceptanceSQLiteStore, ScanKilledMidwayThenRunAgain)
{
    const std::string data = t + "/data";
    std::string out, err;
    ASSERT_EQ(0, RunProgram({"/usr/bin/python3", std::string(SKERRO_SOURCE_DIR) + "/bench/mktree.py", data, "--files",
                             "25000"},
                            out, err))
        << err;
    // Several scan threads feed the one buffer of the volume.
    ASSERT_EQ(0, home.Admin({"subclient", "option", "--app", "2:17", "folderLevelMultiThreading=yes",
                             "folderLevelThreadCount=4"}))
        << home.Err();
    // The buffer writes a batch of 10000 items; killed once the first batch is in.
    ASSERT_TRUE(home.ScanKilledOnceLogged(3601, 1, "Flushed 10000 Items to the Database"));
    const std::string pending = Store("DirChangePending.db");
    EXPECT_TRUE(Contains(KJ::CContentContainer::CheckComplete(pending).AsString(), "has no completion mark"));
    const std::vector<std::string> killedFiles =
        Rows(pending, "SELECT d.Path || '/' || f.Name FROM Files f JOIN Folders d ON d.Id=f.ParentId ORDER BY f.Id");
    // At least the first batch (folders and files) is in; not every file is. The tree holds more
    // than two batches, so a kill that lands late (on a loaded machine the scan goes on while this
    // side reads its log) still finds files not stored.
    ASSERT_GE(killedFiles.size() + Rows(pending, "SELECT Path FROM Folders").size(), 10000u);
    size_t filesBeforeKill = 0;
    for (const std::string& path : AcceptanceHome::TreePaths(data))
        filesBeforeKill += std::filesystem::is_directory(path) ? 0 : 1;
    ASSERT_LT(killedFiles.size(), filesBeforeKill);
    for (const auto& entry : std::filesystem::directory_iterator(home.Results()))
    {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.compare(0, 10, "CollectTot") != 0 || Contains(name, ".tmp."))
            << "a collect file of the killed run under its final name: " << name;
    }
    const std::string killed = home.Base() + "/killed.db";
    CopyStore(pending, killed);
    // A file the killed run stored is gone before the run is repeated.
    ASSERT_EQ(0, ::unlink(killedFiles.front().c_str()));

    ASSERT_EQ(0, home.Scan(3601, 1)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    const SImage again = ImageOf(home, pending);
    ASSERT_EQ(0, home.Scan(3602, 1)) << home.Err();
    const SImage uninterrupted = ImageOf(home, pending);
    EXPECT_TRUE(again == uninterrupted) << again.files.size() << " file rows after the kill, " << uninterrupted.files.size()
                                        << " without it";
    EXPECT_TRUE(again.complete);
    const std::set<std::string> tree = AcceptanceHome::TreePaths(t);
    // One row per folder by its path and one per file under its folder; every path collected once.
    std::set<std::string> rows;
    for (const std::string& row : again.folders)
        rows.insert(row.substr(0, row.find('|')));
    size_t files = 0;
    for (const std::string& row : again.files)
    {
        const size_t bar = row.find('|');
        rows.insert(row.substr(0, bar) + "/" + row.substr(bar + 1, row.find('|', bar + 1) - bar - 1));
        ++files;
    }
    size_t wrong = 0, treeFiles = 0;
    for (const std::string& path : tree)
    {
        treeFiles += std::filesystem::is_directory(path) ? 0 : 1;
        wrong += Count(again.collected, path) == 1 && rows.count(path) == 1 ? 0 : 1;
    }
    EXPECT_EQ(0u, wrong) << "paths of the tree without their row or not collected exactly once";
    EXPECT_EQ(treeFiles, files);
    EXPECT_EQ(0, Count(again.collected, killedFiles.front()));
    const size_t slash = killedFiles.front().rfind('/');
    const std::string goneRow = killedFiles.front().substr(0, slash) + "|" + killedFiles.front().substr(slash + 1) + "|";
    for (const std::string& row : again.files)
        EXPECT_NE(0, row.compare(0, goneRow.size(), goneRow)) << "a row of the killed run is left: " << row;

    // The next phase takes the store; the killed run's store is offered in its place. The tree
    // keeps the files of its top folder (unchanged, most of them in the killed store); taken for
    // a previous store, the killed one would leave those out.
    ASSERT_TRUE(home.FinishBackupPhase(3602, 1)) << home.Err();
    CopyStore(killed, Store("DirChangeFull.db"));
    for (const auto& entry : std::filesystem::directory_iterator(data))
        if (entry.is_directory())
            std::filesystem::remove_all(entry.path());
    const std::set<std::string> left = AcceptanceHome::TreePaths(t);
    const std::set<std::string> inKilledStore(killedFiles.begin(), killedFiles.end());
    size_t unchangedInKilledStore = 0;
    for (const std::string& path : left)
        unchangedInKilledStore += inKilledStore.count(path);
    ASSERT_GT(unchangedInKilledStore, 0u);
    ASSERT_EQ(0, home.Scan(3603, 2)) << home.Err();
    EXPECT_TRUE(AcceptanceHome::AnyLineHas(home.JobLog(3603), "has no completion mark"));
    const std::map<std::string, int> inc = home.CollectedPaths(2);
    size_t missing = 0;
    for (const std::string& path : left)
        if (!std::filesystem::is_directory(path) && Count(inc, path) != 1)
            ++missing;
    EXPECT_EQ(0u, missing) << "files not collected exactly once by the incremental";
    AcceptanceHome::Outcome("SQLite store: full killed after " + std::to_string(killedFiles.size()) +
                            " file rows, run again: " + std::to_string(again.files.size()) +
                            " rows as without the kill; killed store refused, " + std::to_string(inc.size()) +
                            " items collected");
}
}  // namespace
