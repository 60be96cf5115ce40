// The SQLite change store an incremental compares against is the one its own chain wrote: the
// subclient's, written by the job the job manager names, whole. A store of another job or
// subclient fails the incremental with a cause naming it, never a success that misses moved-in
// files or names existing folders deleted. The phase after a scan promotes only a whole store (and
// a whole image) of a subclient no scan is using. A folder the incremental cannot read keeps its
// earlier entries, and an incremental whose only changes come from the comparison completes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"
#include "Platform/Storage/CContentContainer.h"
#include "Platform/Storage/CSQLiteDatabase.h"
#include "Platform/Storage/CSQLiteStatement.h"
#include "Scan/CSubclientScanLock.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

void Write(const std::string& path, const std::string& text) { CTempAgentHome::WriteFile(path, text); }

void MakeFolder(const std::string& path) { ASSERT_EQ(0, ::mkdir(path.c_str(), 0755)) << path; }

void SetOld(const std::string& path)
{
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// Runs one fixed statement on a store, as any SQLite writer would.
void Change(const std::string& store, const char* sql)
{
    CSQLiteDatabase db;
    ASSERT_FALSE(db.Open(store, CSQLiteDatabase::eReadWrite, 5000).IsError()) << store;
    ASSERT_FALSE(db.Execute(sql).IsError()) << sql;
}

// The writer a store records: "<subclient> <job id>" ("" when it names none).
std::string WriterOf(const std::string& store)
{
    std::string subclient;
    int64_t job = 0;
    if (KJ::CContentContainer::ReadWriter(store, subclient, job).IsError())
        return std::string();
    return subclient + " " + std::to_string(job);
}

bool JournalHas(const std::vector<std::string>& journal, const std::string& start)
{
    for (const std::string& line : journal)
        if (StartsWith(line, start))
            return true;
    return false;
}

// A file's bytes, or "<missing>".
std::string Bytes(const std::string& path)
{
    return CTempAgentHome::Exists(path) ? CTempAgentHome::ReadFile(path) : std::string("<missing>");
}

// One agent home with the SQLite store switched on, over a tree of two folders whose files are
// older than any scan.
class CStoreHome
{
public:
    CStoreHome()
    {
        t = home.Tree();
        MakeFolder(t + "/a");
        Write(t + "/a/keep.txt", "keep");
        Write(t + "/a/del.txt", "del");
        MakeFolder(t + "/b");
        Write(t + "/b/stay.txt", "stay");
        for (const char* path : {"/a/keep.txt", "/a/del.txt", "/b/stay.txt"})
            SetOld(t + path);
        outside = home.Base() + "/outside";
        MakeFolder(outside);
    }

    // Defines the subclient over the tree, with the SQLite store (or the flat image).
    bool Define(bool bStore = true)
    {
        if (!home.DefineSubclient())
            return false;
        Write(home.Home() + "/settings.ini", bStore ? "[FileSystemAgent]\nnUseSQLiteDirchange=1\n" : "[FileSystemAgent]\n");
        return true;
    }

    std::string Store(const std::string& name) const { return home.Results() + "/" + name; }

    // A file with an old time stamp moved into the tree: only the store tells it is new.
    std::string MoveIn(const std::string& name)
    {
        Write(outside + "/" + name, "moved " + name);
        SetOld(outside + "/" + name);
        const std::string path = t + "/a/" + name;
        EXPECT_EQ(0, ::rename((outside + "/" + name).c_str(), path.c_str()));
        return path;
    }

    void Full(long long job)
    {
        AcceptanceHome::LetTheSecondPass();
        ASSERT_EQ(0, home.Scan(job, 1)) << home.Err();
        ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(job, 1)) << home.Err();
        AcceptanceHome::LetTheSecondPass();
    }

    // The incremental's collect files hold every path of `collected`, name exactly `deleted`
    // deleted (and no path that exists), and leave the unchanged files out.
    void ExpectExactly(const std::set<std::string>& collected, const std::set<std::string>& deleted)
    {
        std::vector<std::string> markers;
        const std::map<std::string, int> lines = home.CollectedPaths(2, &markers);
        for (const std::string& path : collected)
            EXPECT_EQ(1u, lines.count(path)) << "not collected: " << path << "\n" << testing::PrintToString(lines);
        const std::set<std::string> tree = AcceptanceHome::TreePaths(t);
        std::set<std::string> named;
        for (const std::string& marker : markers)
        {
            if (!StartsWith(marker, "??d") && !StartsWith(marker, "??D"))
                continue;
            named.insert(marker.substr(3));
            EXPECT_EQ(0u, tree.count(marker.substr(3))) << "an existing path named deleted: " << marker;
        }
        EXPECT_EQ(deleted, named);
        for (const char* unchanged : {"/a/keep.txt", "/b/stay.txt"})
            EXPECT_EQ(0u, lines.count(t + unchanged)) << "unchanged and collected: " << unchanged;
    }

    AcceptanceHome home;
    std::string t;
    std::string outside;
};

class AcceptanceSQLiteStoreTrust : public ::testing::Test, public CStoreHome
{
};

// The good road, every way the job manager names the store's writer: after a full, after an
// incremental and after a synthetic full. Each store records the subclient and the job that wrote
// it; each incremental collects exactly what changed, the moved-in files that only the store
// shows included.
TEST_F(AcceptanceSQLiteStoreTrust, TheChainsOwnStoreIsTaken)
{
    ASSERT_TRUE(Define()) << home.Err();
    Full(4001);
    EXPECT_EQ("2:17 4001", WriterOf(Store("DirChangeFull.db")));
    const std::string first = MoveIn("first.txt");
    ASSERT_EQ(0, ::unlink((t + "/a/del.txt").c_str()));
    ASSERT_EQ(0, home.Scan(4002, 2)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    ExpectExactly({first}, {t + "/a/del.txt"});
    ASSERT_TRUE(home.FinishBackupPhase(4002, 2)) << home.Err();
    EXPECT_EQ("2:17 4002", WriterOf(Store("DirChangeIncremental.db")));
    AcceptanceHome::LetTheSecondPass();

    const std::string second = MoveIn("second.txt");
    ASSERT_EQ(0, home.Scan(4003, 2)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    ExpectExactly({second}, {});
    ASSERT_TRUE(home.FinishBackupPhase(4003, 2)) << home.Err();
    AcceptanceHome::LetTheSecondPass();

    // A synthetic full (job 4004) scanned nothing: the first job after it takes the store of the
    // last incremental.
    const std::string third = MoveIn("third.txt");
    ASSERT_EQ(0, home.Scan(4005, 2, {"-aftersynth", "-lf", "4004", "-li", "4003"})) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    // The job manager names the synthetic full last: the job compares with the last full's store
    // (a synthetic full writes none), which still holds the file deleted before the first
    // incremental; naming it again loses nothing.
    ExpectExactly({first, second, third}, {t + "/a/del.txt"});
    AcceptanceHome::Outcome("full, incremental, incremental, incremental after a synthetic full: each took its chain's store");
}

// Each case puts a store in place that the incremental's chain did not write, or has the job
// manager name other jobs: the incremental fails, naming the store and why, and collects nothing.
TEST(AcceptanceSQLiteStoreChain, StoreOfAnotherJobOrSubclientFailsTheIncremental)
{
    enum EForeign
    {
        eLaterFull,        // a later full's store, the job manager naming the earlier full
        eOtherSubclient,   // another subclient's store copied in
        eWithoutWriter,    // a store that names no writer (an older version's)
        eOtherIncremental  // the job manager names another incremental job
    };
    struct Case
    {
        const char* name;
        EForeign foreign;
        const char* told;
    } cases[] = {
        {"a later full's store", eLaterFull, "was written by job 4102, not by job 4101"},
        {"another subclient's store", eOtherSubclient, "was written for subclient 2:18, not for subclient 2:17"},
        {"a store naming no writer", eWithoutWriter, "names no subclient and job"},
        {"another incremental job named (-li)", eOtherIncremental, "was written by job 4102, not by job 4107"},
    };
    long long job = 4100;
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const Case& c : cases)
    {
        job += 100;
        turns.Add([&, job] {
            SCOPED_TRACE(c.name);
            CStoreHome one;
            AcceptanceHome& home = one.home;
            ASSERT_TRUE(one.Define()) << home.Err();
            const long long full = job + 1;
            one.Full(full);
            std::vector<std::string> options;
            long long incremental = job + 2;
            std::string store = one.Store("DirChangeFull.db");
            std::string told = c.told;
            for (const char* id : {"4101", "4102", "4107"})
            {
                const size_t at = told.find(id);
                if (at != std::string::npos)
                    told.replace(at, 4, std::to_string(job + std::atoll(id) - 4100));
            }
            if (c.foreign == eLaterFull)
            {
                // Files moved in, a later full (its phase promotes its store); the job manager still
                // names the first full.
                one.MoveIn("between.txt");
                one.Full(full + 1);
                options = {"-lf", std::to_string(full)};
                incremental = full + 2;
            }
            else if (c.foreign == eOtherSubclient)
            {
                // Subclient 2:18 protects the folder outside; its store is copied over this one's.
                MakeFolder(one.outside + "/elsewhere");
                ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--content", one.outside}))
                    << home.Err();
                ASSERT_EQ(0, home.Scan(full + 50, 1, {"-a", "2:18"})) << home.Err();
                ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:18", "--level", "1"})) << home.Err();
                std::filesystem::copy_file(home.Results("2:18") + "/DirChangeFull.db", store,
                                           std::filesystem::copy_options::overwrite_existing);
            }
            else if (c.foreign == eWithoutWriter)
                Change(store, "DELETE FROM StoreState WHERE Key<>'Complete'");
            else
            {
                one.MoveIn("between.txt");
                ASSERT_EQ(0, home.Scan(full + 1, 2)) << home.Err();
                ASSERT_TRUE(home.FinishBackupPhase(full + 1, 2)) << home.Err();
                AcceptanceHome::LetTheSecondPass();
                store = one.Store("DirChangeIncremental.db");
                options = {"-li", std::to_string(full + 6)};
                incremental = full + 2;
            }
            one.MoveIn("after.txt");

            EXPECT_EQ(4, home.Scan(incremental, 2, options)) << home.Err();
            EXPECT_TRUE(Contains(home.Err(), "scan phase failed; failure sent to the job manager")) << home.Out() << home.Err();
            EXPECT_FALSE(Contains(home.Out(), "scan phase finished")) << home.Out();
            const std::string cause = home.Err().substr(std::min(home.Err().size(), home.Err().rfind("cause: ")));
            EXPECT_TRUE(Contains(cause, "The SQLite change store [" + store + "]")) << cause;
            EXPECT_TRUE(Contains(cause, told)) << cause;
            const std::vector<std::string> journal = home.Journal(incremental);
            EXPECT_TRUE(JournalHas(journal, "complete 2 ")) << testing::PrintToString(journal);
            EXPECT_TRUE(JournalHas(journal, "setPendingCause 0x0600001e")) << testing::PrintToString(journal);
            EXPECT_TRUE(home.CollectedPaths(2).empty()) << "a failed incremental left collect files";
            AcceptanceHome::Outcome(std::string(c.name) + ": the incremental fails, " + cause);
        });
    }
    turns.Run();
}

// `skerro-admin backup-phase` promotes the scan's store and image only when they are whole and no
// scan holds the subclient; otherwise it fails with the cause and changes nothing.
TEST(AcceptanceSQLiteStorePromotion, PromotesOnlyWholeStateOfAnIdleSubclient)
{
    enum EState
    {
        eKilledFull,    // the store of a full killed midway
        eScanRunning,   // a scan holds the subclient's lock
        eCutImage,      // the flat image cut short
        eImageScanRunning
    };
    struct Case
    {
        const char* name;
        EState state;
        bool image;
        const char* told;
    } cases[] = {
        {"store of a killed full", eKilledFull, false, "has no completion mark"},
        {"store while a scan runs", eScanRunning, false, "another scan of this subclient is running: job 4242"},
        {"image cut short", eCutImage, true, "incomplete or damaged"},
        {"image while a scan runs", eImageScanRunning, true, "another scan of this subclient is running: job 4242"},
    };
    long long job = 4400;
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const Case& c : cases)
    {
        job += 10;
        turns.Add([&, job] {
            SCOPED_TRACE(c.name);
            CStoreHome one;
            AcceptanceHome& home = one.home;
            const std::string& t = one.t;
            ASSERT_TRUE(one.Define(!c.image)) << home.Err();
            one.Full(job + 1);
            const std::string previous = one.Store(c.image ? "DCTot.qdf" : "DirChangeFull.db");
            const std::string scanned = one.Store(c.image ? "DCTmp.qdf" : "DirChangePending.db");
            ASSERT_TRUE(CTempAgentHome::Exists(previous));
            one.MoveIn("next.txt");
            CSubclientScanLock lock;
            if (c.state == eKilledFull)
            {
                const std::string data = t + "/data";
                std::string out, err;
                ASSERT_EQ(0, RunProgram({"/usr/bin/python3", std::string(SKERRO_SOURCE_DIR) + "/bench/mktree.py", data,
                                         "--files", "10500"},
                                        out, err))
                    << err;
                ASSERT_TRUE(home.ScanKilledOnceLogged(job + 2, 1, "Flushed 10000 Items to the Database"));
            }
            else
            {
                ASSERT_EQ(0, home.Scan(job + 2, 1)) << home.Err();
                ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
            }
            if (c.state == eCutImage)
            {
                const std::string text = CTempAgentHome::ReadFile(scanned);
                Write(scanned, text.substr(0, text.rfind("#end")));
            }
            if (c.state == eScanRunning || c.state == eImageScanRunning)
            {
                ASSERT_FALSE(lock.Take(home.Results(), 4242).IsError());
            }
            ASSERT_TRUE(CTempAgentHome::Exists(scanned));
            const std::string before = Bytes(previous), beforeScanned = Bytes(scanned);

            EXPECT_NE(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"}));
            const std::string refusal = home.Err();
            EXPECT_TRUE(Contains(refusal, c.told)) << home.Out() << refusal;
            EXPECT_TRUE(Contains(refusal, scanned) || c.state == eScanRunning || c.state == eImageScanRunning) << refusal;
            EXPECT_EQ(before, Bytes(previous)) << "the previous state was replaced";
            EXPECT_EQ(beforeScanned, Bytes(scanned)) << "the scan's state was changed";
            if (lock.IsHeld())
            {
                // The scan is over: the same promotion goes through.
                lock.Release();
                EXPECT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
                EXPECT_EQ(beforeScanned, Bytes(previous));
            }
            AcceptanceHome::Outcome(std::string(c.name) + ": promotion refused, " + refusal);
        });
    }
    turns.Run();
}

// A folder the incremental may not read keeps its entries: nothing in it is named deleted, it is
// a failure of the job, and once readable again the next incremental names what went from it
// meanwhile and collects what is left of it, whatever its times: the job that kept the entries did
// not see them.
TEST_F(AcceptanceSQLiteStoreTrust, UnreadableFolderKeepsItsEntries)
{
    const std::string locked = t + "/locked";
    MakeFolder(locked);
    MakeFolder(locked + "/sub");
    for (const char* name : {"/l1", "/l2", "/sub/x"})
    {
        Write(locked + name, "locked");
        SetOld(locked + name);
    }
    // Permissions must apply to the scan: as root it runs as an unprivileged user.
    const bool asUser = home.RunAsNobody();
    if (::geteuid() == 0 && !asUser)
        GTEST_SKIP() << "no unprivileged user to run the scan as, so a folder cannot be made unreadable to it";
    ASSERT_TRUE(Define()) << home.Err();
    Full(4501);
    ASSERT_EQ(1, home.CollectedPaths(1).count(locked + "/sub/x"));

    ASSERT_EQ(0, ::chmod(locked.c_str(), 0));
    ASSERT_EQ(0, ::unlink((t + "/a/del.txt").c_str()));
    ASSERT_EQ(0, ::unlink((locked + "/l1").c_str()));
    const std::string moved = MoveIn("moved.txt");
    ASSERT_EQ(5, home.Scan(4502, 2)) << home.Err();
    ::chmod(locked.c_str(), 0755);
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    // The unreadable folder is reported with "permission denied" (13); the deletion elsewhere is
    // named, and nothing of the folder is.
    bool reported = false;
    for (const std::string& line : home.FailureLines())
        reported = reported || (Contains(line, locked) && line.size() > 3 && line.compare(line.size() - 3, 3, ":13") == 0);
    EXPECT_TRUE(reported) << testing::PrintToString(home.FailureLines());
    ExpectExactly({moved}, {t + "/a/del.txt"});
    ASSERT_TRUE(home.FinishBackupPhase(4502, 2)) << home.Err();
    AcceptanceHome::LetTheSecondPass();

    // Readable again: what went while it could not be read is named now, and what is left of it is
    // collected.
    ASSERT_EQ(0, home.Scan(4503, 2)) << home.Err();
    ASSERT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
    ExpectExactly({}, {locked + "/l1"});
    const std::map<std::string, int> inc = home.CollectedPaths(2);
    for (const std::string& path : {locked + "/l2", locked + "/sub", locked + "/sub/x"})
        EXPECT_EQ(1u, inc.count(path)) << "not collected: " << path;
    EXPECT_TRUE(home.FailureLines().empty()) << testing::PrintToString(home.FailureLines());
    AcceptanceHome::Outcome("unreadable folder: kept while unreadable, its deletion named and what is left of it "
                            "collected once readable");
}

// An incremental whose only changes are those the store comparison finds (a filter removed lets in
// a folder of old files, nothing is selected by time) completes and hands them on, also when run
// again.
TEST_F(AcceptanceSQLiteStoreTrust, ChangesOnlyTheComparisonFindsAreBackedUp)
{
    MakeFolder(t + "/c");
    Write(t + "/c/let-in.txt", "let in");
    SetOld(t + "/c/let-in.txt");
    ASSERT_TRUE(Define()) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "filters", t + "/c"})) << home.Err();
    Full(4601);
    ASSERT_EQ(0u, home.CollectedPaths(1).count(t + "/c/let-in.txt"));
    ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "filters", t + "/c"})) << home.Err();
    for (long long job : {4602LL, 4603LL})
    {
        SCOPED_TRACE(job);
        ASSERT_EQ(0, home.Scan(job, 2)) << home.Err();
        EXPECT_TRUE(Contains(home.Out(), "scan phase finished")) << home.Out() << home.Err();
        EXPECT_TRUE(JournalHas(home.Journal(job), "complete 1")) << testing::PrintToString(home.Journal(job));
        ExpectExactly({t + "/c", t + "/c/let-in.txt"}, {});
    }
    AcceptanceHome::Outcome("only the comparison's changes: the incremental completes and collects them");
}
}  // namespace
