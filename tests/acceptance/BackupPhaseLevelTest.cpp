// `skerro-admin backup-phase` promotes what a scan left only at the level of the job that wrote
// it, on the flat road (the image) and on the SQLite road (the store) alike: a wrong --level exits
// 1, names the job and its level and changes nothing; the right one is then taken, and the next
// incremental compares with the right earlier state. A store of an older version, which does not
// record its level, is known by its job's journal; one that names no writer is taken as given.
// Only the work of a scan that finished is promoted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "AcceptanceHome.h"
#include "CCaseTurns.h"
#include "Platform/JobManager/CJobScript.h"
#include "Platform/Storage/CSQLiteDatabase.h"

namespace
{
bool Contains(const std::string& text, const std::string& wanted) { return text.find(wanted) != std::string::npos; }

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Change(const std::string& store, const char* sql)
{
    CSQLiteDatabase db;
    ASSERT_FALSE(db.Open(store, CSQLiteDatabase::eReadWrite, 5000).IsError()) << store;
    ASSERT_FALSE(db.Execute(sql).IsError()) << sql;
    ASSERT_FALSE(db.Close().IsError());
}

TEST(AcceptanceBackupPhaseLevel, WrongLevelIsRefusedOnBothRoads)
{
    enum EStore
    {
        eAsWritten,     // as this version writes it
        eNoLevel,       // an older version's: its writer, no level
        eNoWriter,      // older still: neither
    };
    struct Case
    {
        const char* name;
        bool bSQLite;
        EStore store;
        // The level of the job whose work is pending and the one given.
        int scanned;
        int given;
        // Refused with this text (empty: promoted as given).
        const char* told;
    } cases[] = {
        {"flat road, full promoted as incremental", false, eAsWritten, 1, 2,
         "was written by job 7201, a full (level 1): its backup phase takes --level 1, not 2; nothing was promoted"},
        {"SQLite road, full promoted as incremental", true, eAsWritten, 1, 2,
         "the SQLite change store [%/DirChangePending.db] was written by job 7201, a full (level 1): its backup phase "
         "takes --level 1, not 2; nothing was promoted"},
        {"SQLite road, incremental promoted as full", true, eAsWritten, 2, 1,
         "was written by job 7202, an incremental (level 2): its backup phase takes --level 2, not 1"},
        {"SQLite road, differential promoted as incremental", true, eAsWritten, 4, 2,
         "was written by job 7202, a differential (level 4): its backup phase takes --level 4, not 2"},
        {"SQLite road, older store without its level", true, eNoLevel, 1, 2,
         "was written by job 7201, a full (level 1): its backup phase takes --level 1, not 2"},
        {"SQLite road, older store without its writer", true, eNoWriter, 1, 2, ""},
    };
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const Case& c : cases)
    {
        turns.Add([&] {
            SCOPED_TRACE(c.name);
            AcceptanceHome home;
            const std::string& t = home.Tree();
            ASSERT_EQ(0, ::mkdir((t + "/data").c_str(), 0755));
            CTempAgentHome::WriteFile(t + "/data/a", "a");
            CTempAgentHome::WriteFile(t + "/data/b", "b");
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
            if (c.bSQLite)
                CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
            AcceptanceHome::LetTheSecondPass();
            ASSERT_EQ(0, home.Scan(7201, 1)) << home.Err();
            long long pendingJob = 7201;
            if (c.scanned != 1)
            {
                ASSERT_TRUE(home.FinishBackupPhase(7201, 1)) << home.Err();
                AcceptanceHome::LetTheSecondPass();
                ASSERT_EQ(0, home.Scan(7202, c.scanned)) << home.Err();
                pendingJob = 7202;
            }
            const std::string pending = home.Results() + (c.bSQLite ? "/DirChangePending.db" : "/DCTmp.qdf");
            const std::string wrong = home.Results() + (c.bSQLite ? (c.given == 1 ? "/DirChangeFull.db" : "/DirChangeIncremental.db")
                                                                  : (c.given == 1 ? "/DCTot.qdf" : "/DCInc.qdf"));
            if (c.store == eNoLevel)
                Change(pending, "DELETE FROM StoreState WHERE Key='Level'");
            if (c.store == eNoWriter)
                Change(pending, "DELETE FROM StoreState WHERE Key<>'Complete'");
            const std::string before = Bytes(pending), beforeWrong = Bytes(wrong);
            const bool bWrongThere = CTempAgentHome::Exists(wrong);

            const int rc = home.Admin({"backup-phase", "--app", "2:17", "--level", std::to_string(c.given)});
            if (c.told[0] == '\0')
            {
                EXPECT_EQ(0, rc) << home.Err();
                EXPECT_EQ(before, Bytes(wrong));
                AcceptanceHome::Outcome(std::string(c.name) + ": promoted as given");
                return;
            }
            EXPECT_EQ(1, rc) << home.Out() << home.Err();
            std::string told = c.told;
            const size_t at = told.find('%');
            if (at != std::string::npos)
                told.replace(at, 1, home.Results());
            EXPECT_TRUE(Contains(home.Err(), told)) << home.Err();
            EXPECT_EQ(before, Bytes(pending)) << "the scan's work was changed";
            EXPECT_EQ(bWrongThere, CTempAgentHome::Exists(wrong));
            EXPECT_EQ(beforeWrong, Bytes(wrong)) << "the wrong earlier state was replaced";

            // The right level is taken, and the next incremental compares with what it promoted.
            ASSERT_TRUE(home.FinishBackupPhase(pendingJob, c.scanned)) << home.Err();
            AcceptanceHome::LetTheSecondPass();
            ASSERT_EQ(0, ::unlink((t + "/data/b").c_str()));
            ASSERT_EQ(0, home.Scan(pendingJob + 1, 2)) << home.Err();
            std::vector<std::string> markers;
            home.CollectedPaths(2, &markers);
            EXPECT_TRUE(AcceptanceHome::AnyLineHas(markers, "??d" + t + "/data/b")) << testing::PrintToString(markers);
            AcceptanceHome::Outcome(std::string(c.name) + ": refused, " + told);
        });
    }
    turns.Run();
}
// What no scan of this subclient left for its backup phase is never promoted: a pending image or
// store another subclient's scan wrote, one another account owns, or a store whose writer cannot be
// read (whether its scan finished cannot be told); and a rerun of the job that was refused before
// it scanned does not change the level its pending work is promoted at.
TEST(AcceptanceBackupPhaseLevel, OnlyTheSubclientsOwnPendingWorkIsPromoted)
{
    enum EPut
    {
        eNothing,        // the control: the scan's own work
        eRefusedRerun,   // a rerun of the job at another level, refused while another scan runs
        eOtherSubclient, // 2:18's pending work in 2:17's folder
        eOtherOwner,     // owned by another account
        eWriterUnread,   // a store whose writer cannot be read (its job id damaged)
    };
    const struct
    {
        const char* name;
        bool bSQLite;
        EPut put;
        const char* told;  // empty: promoted
    } cases[] = {
        {"flat road, the scan's own", false, eNothing, ""},
        {"flat road, after a refused rerun at another level", false, eRefusedRerun, ""},
        {"SQLite road, after a refused rerun at another level", true, eRefusedRerun, ""},
        {"flat road, another subclient's image", false, eOtherSubclient, "was written for subclient 2:18, not for subclient 2:17"},
        {"SQLite road, another subclient's store", true, eOtherSubclient, "was written for subclient 2:18, not for subclient 2:17"},
        {"flat road, an image another account owns", false, eOtherOwner, "not by the agent"},
        {"SQLite road, a store another account owns", true, eOtherOwner, "not by the agent"},
        // Whether the scan that wrote it finished cannot be told.
        {"SQLite road, a store whose writer cannot be read", true, eWriterUnread,
         "is not promoted: the job that wrote it cannot be read"},
    };
    const passwd* other = ::getpwnam("nobody");
    ASSERT_NE(nullptr, other);
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const auto& c : cases)
    {
        turns.Add([&] {
            SCOPED_TRACE(c.name);
            AcceptanceHome home;
            const std::string& t = home.Tree();
            ASSERT_EQ(0, ::mkdir((t + "/data").c_str(), 0755));
            ASSERT_EQ(0, ::mkdir((t + "/data2").c_str(), 0755));
            CTempAgentHome::WriteFile(t + "/data/a", "a");
            CTempAgentHome::WriteFile(t + "/data2/z", "z");
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
            ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:18", "--content", t + "/data2"})) << home.Err();
            if (c.bSQLite)
                CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
            ASSERT_EQ(0, home.Scan(7301, 1)) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(7301, 1)) << home.Err();
            AcceptanceHome::LetTheSecondPass();
            CTempAgentHome::WriteFile(t + "/data/c", "c");
            ASSERT_EQ(0, home.Scan(7302, 2)) << home.Err();
            const std::string name = c.bSQLite ? "/DirChangePending.db" : "/DCTmp.qdf";
            const std::string pending = home.Results() + name;
            if (c.put == eRefusedRerun)
            {
                // The subclient's scan lock held as a running scan holds it.
                const int fd = ::open((home.Results() + "/.subclient-scan.lock").c_str(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(0, ::flock(fd, LOCK_EX));
                EXPECT_EQ(4, home.Scan(7302, 1)) << home.Err();
                ::close(fd);
            }
            if (c.put == eOtherSubclient)
            {
                ASSERT_EQ(0, home.Scan(7303, 1, {"-a", "2:18"})) << home.Err();
                CTempAgentHome::WriteFile(pending, Bytes(home.Results("2:18") + name));
            }
            if (c.put == eOtherOwner)
                ASSERT_EQ(0, ::chown(pending.c_str(), other->pw_uid, other->pw_gid));
            if (c.put == eWriterUnread)
                Change(pending, "UPDATE StoreState SET Value='x7302' WHERE Key='JobId'");
            const std::string before = Bytes(pending);
            const int rc = home.Admin({"backup-phase", "--app", "2:17", "--level", "2"});
            if (c.told[0] == '\0')
            {
                EXPECT_EQ(0, rc) << home.Err();
                return;
            }
            EXPECT_EQ(1, rc) << home.Out() << home.Err();
            EXPECT_TRUE(Contains(home.Err(), c.told)) << home.Err();
            if (c.put == eWriterUnread)
                EXPECT_TRUE(Contains(home.Err(), "its job id [x7302] is not a job id")) << home.Err();
            EXPECT_EQ(before, Bytes(pending)) << "the pending work was changed";
            EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + (c.bSQLite ? "/DirChangeIncremental.db" : "/DCInc.qdf")))
                << "promoted";
        });
    }
    turns.Run();
}
// Only the work of a scan that finished is promoted, on both roads: a scan killed after it wrote
// its image or marked its store (its journal ends before the outcome, as a SIGKILL leaves it), one
// that failed after its walk and one whose outcome the job manager refused leave whole pending work
// that no backup phase may take, for its files were never all collected. The refusal names the job
// and says to run the scan again; once rerun, the job's work is promoted.
TEST(AcceptanceBackupPhaseLevel, OnlyTheWorkOfAFinishedScanIsPromoted)
{
    enum EEnd
    {
        eFinished,  // the control: the outcome sent and taken
        eKilled,    // killed before its outcome
        eKilledRerun, // a rerun of the job, killed before its outcome after a run that finished
        eFailed,    // failed after its walk (exit 4)
        eRefused,   // the job manager refused its outcome (exit 1)
    };
    const struct
    {
        const char* name;
        bool bSQLite;
        EEnd end;
        const char* told;  // why the refusal says so
    } cases[] = {
        {"flat road, a finished scan", false, eFinished, ""},
        {"SQLite road, a finished scan", true, eFinished, ""},
        {"flat road, a killed scan", false, eKilled, "sent the job manager no outcome (it was killed, or it is still running)"},
        {"SQLite road, a killed scan", true, eKilled, "sent the job manager no outcome (it was killed, or it is still running)"},
        {"flat road, a killed rerun of a finished job", false, eKilledRerun,
         "sent the job manager no outcome (it was killed, or it is still running)"},
        {"flat road, a failed scan", false, eFailed, "it failed (its run that started at "},
        {"SQLite road, a failed scan", true, eFailed, "it failed (its run that started at "},
        {"flat road, an outcome the job manager refused", false, eRefused, "the job manager did not take the outcome of its run"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/a", "a");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (c.bSQLite)
            CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
        ASSERT_EQ(0, home.Scan(8101, 1)) << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(8101, 1)) << home.Err();
        CTempAgentHome::WriteFile(home.Tree() + "/b", "b");
        if (c.end == eFailed)
            ASSERT_FALSE(CJobScript::ScriptFailure(8102, "concatPhaseParams", 5, "job manager unreachable").IsError());
        if (c.end == eRefused)
            ASSERT_FALSE(CJobScript::ScriptFailure(8102, "complete", 9, "job manager gone").IsError());
        if (c.end == eKilledRerun)
            ASSERT_EQ(0, home.Scan(8102, 1)) << home.Err();
        const int scanned = home.Scan(8102, 1);
        EXPECT_EQ(c.end == eFailed ? 4 : c.end == eRefused ? 1 : 0, scanned) << home.Err();
        const std::string journal = home.Home() + "/Jobs/8102/journal.log";
        if (c.end == eKilled || c.end == eKilledRerun)
        {
            // What a SIGKILL before the outcome leaves: the journal up to the line before it.
            const std::string text = Bytes(journal);
            const size_t at = text.rfind("\ncomplete ");
            ASSERT_NE(std::string::npos, at) << text;
            CTempAgentHome::WriteFile(journal, text.substr(0, at + 1));
        }
        const std::string pending = home.Results() + (c.bSQLite ? "/DirChangePending.db" : "/DCTmp.qdf");
        const std::string previous = home.Results() + (c.bSQLite ? "/DirChangeFull.db" : "/DCTot.qdf");
        ASSERT_TRUE(CTempAgentHome::Exists(pending)) << "the scan left no work to promote";
        const std::string before = Bytes(pending), beforePrevious = Bytes(previous);

        const int rc = home.Admin({"backup-phase", "--app", "2:17", "--level", "1"});
        if (c.end == eFinished)
        {
            EXPECT_EQ(0, rc) << home.Err();
            EXPECT_TRUE(before == Bytes(previous)) << "the finished scan's work was not promoted";
            continue;
        }
        EXPECT_EQ(1, rc) << home.Out() << home.Err();
        const std::string refusal = home.Err();
        EXPECT_TRUE(Contains(home.Err(), pending + "] was written by job 8102, whose scan did not finish: ")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.told)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "nothing was promoted. Run the scan again, then its backup phase")) << home.Err();
        EXPECT_TRUE(before == Bytes(pending)) << "the scan's work was changed";
        EXPECT_TRUE(beforePrevious == Bytes(previous)) << "the unfinished scan's work was promoted";
        if (rc != 1)
            continue;

        // The job run again finishes, and its work is promoted.
        ::unlink(CJobScript::FailFile(8102).c_str());
        ASSERT_EQ(0, home.Scan(8102, 1)) << home.Err();
        EXPECT_TRUE(home.FinishBackupPhase(8102, 1)) << home.Err();
        AcceptanceHome::Outcome(std::string(c.name) + ": " + refusal.substr(0, refusal.find('\n')));
    }
}

// The SQLite road copies the scan's store and leaves it: a second backup phase of the same store
// says it was promoted already (exit 1, as the flat road says of its image) and changes nothing,
// while a new store a rerun of the same job wrote is promoted again.
TEST(AcceptanceBackupPhaseLevel, SQLiteStorePromotedAlreadyIsSaidSoUntilAScanWritesAnother)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/a", "a");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[FileSystemAgent]\nnUseSQLiteDirchange=1\n");
    const std::string pending = home.Results() + "/DirChangePending.db";
    const std::string full = home.Results() + "/DirChangeFull.db";
    const std::vector<std::string> phase = {"backup-phase", "--app", "2:17", "--level", "1"};
    struct Step
    {
        const char* name;
        bool bScan;  // a full scan of job 7401 runs first (after the tree changed)
        int code;
        const char* said;  // on standard output (exit 0) or standard error (exit 1)
    };
    const Step steps[] = {
        {"the scan's store", true, 0, "/DirChangePending.db -> "},
        {"the same store again", false, 1, "no change store [%/DirChangePending.db] to promote: job 7401's store was "
                                           "promoted already to [%/DirChangeFull.db], and no scan of subclient 2:17 ran since"},
        {"a rerun's new store", true, 0, "/DirChangePending.db -> "},
        {"that store again", false, 1, "job 7401's store was promoted already to [%/DirChangeFull.db]"},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.bScan)
        {
            AcceptanceHome::LetTheSecondPass();
            CTempAgentHome::WriteFile(home.Tree() + "/" + step.name, "new");
            ASSERT_EQ(0, home.Scan(7401, 1)) << home.Err();
        }
        const std::string pendingBefore = Bytes(pending), fullBefore = Bytes(full);
        EXPECT_EQ(step.code, home.Admin(phase)) << home.Out() << home.Err();
        std::string said = step.said;
        for (size_t at = said.find('%'); at != std::string::npos; at = said.find('%'))
            said.replace(at, 1, home.Results());
        EXPECT_TRUE(Contains(step.code == 0 ? home.Out() : home.Err(), said)) << home.Out() << home.Err();
        EXPECT_EQ(pendingBefore, Bytes(pending)) << "the scan's store was changed";
        if (step.code == 0)
            EXPECT_EQ(pendingBefore, Bytes(full)) << "not promoted";
        else
        {
            EXPECT_EQ(fullBefore, Bytes(full)) << "the promoted store was changed";
            EXPECT_TRUE(Contains(home.Err(), "; run a scan of the subclient first")) << home.Err();
        }
    }
}

// The backup phase of a scan whose work it promoted already says so in the same words on both
// roads, naming the job and where its work went (the promoted file's writer is the last scan), at
// every level, and changes nothing; it never says that the scan failed.
TEST(AcceptanceBackupPhaseLevel, ASecondBackupPhaseSaysTheScansWorkWasPromotedAlreadyOnBothRoads)
{
    const struct
    {
        const char* name;
        bool bSQLite;
        const char* pending;   // what the scan leaves
        const char* promoted;  // where its full's backup phase put it
        const char* told;
    } cases[] = {
        {"flat road", false, "/DCTmp.qdf", "/DCTot.qdf",
         "no dir-change image [%/DCTmp.qdf] to promote: job 1001's image was promoted already to [%/DCTot.qdf], and no "
         "scan of subclient 2:17 ran since; run a scan of the subclient first"},
        {"SQLite road", true, "/DirChangePending.db", "/DirChangeFull.db",
         "no change store [%/DirChangePending.db] to promote: job 1001's store was promoted already to "
         "[%/DirChangeFull.db], and no scan of subclient 2:17 ran since; run a scan of the subclient first"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_EQ(0, ::mkdir((home.Tree() + "/docs").c_str(), 0755));
        CTempAgentHome::WriteFile(home.Tree() + "/docs/a.txt", "one");
        CTempAgentHome::WriteFile(home.Tree() + "/b.txt", "two");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent",
                                 std::string("nUseSQLiteDirchange=") + (c.bSQLite ? "1" : "0")}))
            << home.Err();
        ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
        ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        EXPECT_TRUE(Contains(home.Out(), std::string(c.pending) + " -> ")) << home.Out();
        const std::string promoted = home.Results() + c.promoted;
        const std::string before = Bytes(promoted);
        std::string told = c.told;
        for (size_t at = told.find('%'); at != std::string::npos; at = told.find('%'))
            told.replace(at, 1, home.Results());
        for (const char* level : {"1", "1", "2"})
        {
            SCOPED_TRACE(std::string("--level ") + level);
            EXPECT_EQ(1, home.Admin({"backup-phase", "--app", "2:17", "--level", level})) << home.Out() << home.Err();
            EXPECT_TRUE(Contains(home.Err(), told)) << home.Err();
            EXPECT_FALSE(Contains(home.Err(), "failed")) << home.Err();
        }
        EXPECT_EQ(before, Bytes(promoted)) << "the promoted work changed";
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + (c.bSQLite ? "/DirChangeIncremental.db" : "/DCInc.qdf")))
            << "promoted again";
    }
}

// A scan that failed after an incremental leaves no image: the backup phase says so at every
// level, and never says that the last scan's image was promoted when an earlier one's was.
TEST(AcceptanceBackupPhaseLevel, AFailedScanLeavesNothingToPromoteAtEveryLevel)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/a", "a");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
    ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
    ASSERT_EQ(0, home.Scan(1002, 2)) << home.Err();
    ASSERT_NE(0, home.Scan(1003, 2, {"-lf", "9999"})) << "the scan with an unknown last full did not fail";
    const std::string full = home.Results() + "/DCTot.qdf";
    const std::string before = Bytes(full);
    for (const char* level : {"1", "2"})
    {
        SCOPED_TRACE(std::string("--level ") + level);
        EXPECT_EQ(1, home.Admin({"backup-phase", "--app", "2:17", "--level", level}));
        EXPECT_TRUE(Contains(home.Err(), "/DCTmp.qdf] to promote: the last scan of subclient 2:17 left nothing to promote (it "
                                         "failed or was not run"))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "the last scan's")) << home.Err();
    }
    EXPECT_EQ(before, Bytes(full)) << "the promoted image changed";
}
// What the last scan left is told apart from what was promoted before the level asked is looked
// at: a store whose bytes are those of either promoted store was promoted already, so every level
// says the same (nothing to promote, and where it went), and beside the image of a flat scan that
// followed a SQLite one it is passed by and the image is promoted; a SQLite scan after a flat one
// is promoted as usual.
TEST(AcceptanceBackupPhaseLevel, PromotedWorkIsToldAtEveryLevelAndARoadSwitchPromotesTheNewRoad)
{
    enum EAfter
    {
        eFailedIncremental,  // an incremental that fails before it writes anything
        eNothing,            // no scan since the full's backup phase
        eOtherRoad,          // an incremental on the other road
    };
    const struct
    {
        const char* name;
        bool bSQLiteFull;
        EAfter after;
        std::vector<int> levels;  // each given in turn
        const char* told;         // empty: promoted at each level given; else refused (exit 1) with this
        const char* promoted;     // the file the incremental's work is promoted to
    } cases[] = {
        {"SQLite road, after a failed incremental", true, eFailedIncremental, {2, 4, 1},
         "the last scan of subclient 2:17 left nothing to promote (it failed or was not run; a scan that fails leaves "
         "the store promoted before it, [%/DirChangeFull.db], as it was); run a scan of the subclient first", ""},
        {"SQLite road, no scan since", true, eNothing, {2, 1},
         "job 7501's store was promoted already to [%/DirChangeFull.db], and no scan of subclient 2:17 ran since", ""},
        {"flat road, after a failed incremental", false, eFailedIncremental, {2, 4, 1},
         "the last scan of subclient 2:17 left nothing to promote (it failed or was not run; a scan that fails leaves "
         "the image promoted before it, [%/DCTot.qdf], as it was); run a scan of the subclient first", ""},
        {"flat road, no scan since", false, eNothing, {2, 1},
         "job 7501's image was promoted already to [%/DCTot.qdf], and no scan of subclient 2:17 ran since", ""},
        {"SQLite full, then a flat incremental", true, eOtherRoad, {2}, "", "/DCInc.qdf"},
        {"flat full, then a SQLite incremental", false, eOtherRoad, {2}, "", "/DirChangeIncremental.db"},
    };
    // The cases share their waits for the next second.
    CCaseTurns turns;
    for (const auto& c : cases)
    {
        turns.Add([&] {
            SCOPED_TRACE(c.name);
            AcceptanceHome home;
            const std::string& t = home.Tree();
            ASSERT_EQ(0, ::mkdir((t + "/data").c_str(), 0755));
            CTempAgentHome::WriteFile(t + "/data/a", "a");
            ASSERT_TRUE(home.DefineSubclient()) << home.Err();
            const auto road = [&](bool bSQLite) {
                return home.Admin({"setting", "set", "--section", "FileSystemAgent",
                                   std::string("nUseSQLiteDirchange=") + (bSQLite ? "1" : "0")});
            };
            ASSERT_EQ(0, road(c.bSQLiteFull)) << home.Err();
            ASSERT_EQ(0, home.Scan(7501, 1)) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(7501, 1)) << home.Err();
            AcceptanceHome::LetTheSecondPass();
            CTempAgentHome::WriteFile(t + "/data/b", "b");
            if (c.after == eFailedIncremental)
            {
                ASSERT_EQ(0, home.Admin({"subclient", "fail", "--app", "2:17", "getAppType", "5"})) << home.Err();
                EXPECT_EQ(1, home.Scan(7502, 2)) << home.Err();
            }
            if (c.after == eOtherRoad)
            {
                ASSERT_EQ(0, road(!c.bSQLiteFull)) << home.Err();
                ASSERT_EQ(0, home.Scan(7502, 2)) << home.Err();
            }
            std::string told = c.told;
            const size_t at = told.find('%');
            if (at != std::string::npos)
                told.replace(at, 1, home.Results());
            for (const int level : c.levels)
            {
                SCOPED_TRACE("--level " + std::to_string(level));
                const int rc = home.Admin({"backup-phase", "--app", "2:17", "--level", std::to_string(level)});
                if (told.empty())
                {
                    EXPECT_EQ(0, rc) << home.Err();
                    continue;
                }
                EXPECT_EQ(1, rc) << home.Out() << home.Err();
                EXPECT_TRUE(Contains(home.Err(), told)) << home.Err();
                EXPECT_FALSE(Contains(home.Err(), "not " + std::to_string(level) + ";")) << home.Err();
            }
            if (c.promoted[0] == '\0')
                return;
            EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + c.promoted)) << "not promoted";
            EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/DCTmp.qdf")) << "the image stayed pending";
        });
    }
    turns.Run();
}
}  // namespace

namespace
{
// A flat-road scan after a SQLite one whose store was promoted, which failed: the backup phase
// names what that road leaves (the image), says the scan failed and that the store is an earlier
// scan's, at every level; a SQLite-road scan that failed still names the store it left unfinished.
TEST(AcceptanceBackupPhaseLevel, AFailedScanOnTheFlatRoadAfterASQLiteOneIsNamedWithItsRoad)
{
    const struct
    {
        const char* name;
        bool bSQLiteLast;  // the road of the failed scan
        const char* told;
    } cases[] = {
        {"flat road", false,
         "no dir-change image [%/DCTmp.qdf] to promote: its last scan, job 1003, failed on the flat road the settings take "
         "(nUseSQLiteDirchange is not 1); the change store [%/DirChangePending.db] is an earlier scan's, promoted already "
         "to [%/DirChangeFull.db]; run a scan of the subclient first"},
        {"SQLite road", true, "the change store is not promoted: no scan finished it"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/a", "a");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const auto road = [&](bool bSQLite) {
            return home.Admin({"setting", "set", "--section", "FileSystemAgent",
                               std::string("nUseSQLiteDirchange=") + (bSQLite ? "1" : "0")});
        };
        ASSERT_EQ(0, home.Scan(1001, 1, {})) << home.Err();
        ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        ASSERT_EQ(0, road(true)) << home.Err();
        ASSERT_EQ(0, home.Scan(1002, 1, {})) << home.Err();
        ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        ASSERT_EQ(0, road(c.bSQLiteLast)) << home.Err();
        ASSERT_EQ(4, home.Scan(1003, 2, {"-incimage", "-r", "1", "-lf", "999"})) << home.Err();
        std::string told = c.told;
        for (size_t at = told.find('%'); at != std::string::npos; at = told.find('%'))
            told.replace(at, 1, home.Results());
        for (const char* level : {"2", "1"})
        {
            SCOPED_TRACE(std::string("--level ") + level);
            EXPECT_EQ(1, home.Admin({"backup-phase", "--app", "2:17", "--level", level})) << home.Out() << home.Err();
            EXPECT_TRUE(Contains(home.Err(), told)) << home.Err();
        }
        EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/DirChangePending.db"));
    }
}
}  // namespace
