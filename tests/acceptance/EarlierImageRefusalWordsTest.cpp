// What an incremental says when the job ids it is given do not name the job that wrote its earlier
// image (the flat road) or store (the SQLite road), the writer said once, in a person's words:
// given another job, the option naming the writer first, then what happened; given none, what
// happened, then the option to give as what to do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Platform/Storage/CSQLiteDatabase.h"

namespace
{
// The lines of standard error from the failure to the summary.
std::vector<std::string> FailureLines(const std::string& err)
{
    std::vector<std::string> lines;
    size_t at = err.find("skerro: scan phase failed");
    while (at != std::string::npos && at < err.size())
    {
        const size_t end = err.find('\n', at);
        const std::string line = err.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.compare(0, 16, "skerro: summary ") == 0)
            break;
        lines.push_back(line);
        at = end == std::string::npos ? end : end + 1;
    }
    return lines;
}

void ChangeStore(const std::string& store, const char* sql)
{
    CSQLiteDatabase db;
    ASSERT_FALSE(db.Open(store, CSQLiteDatabase::eReadWrite, 5000).IsError()) << store;
    ASSERT_FALSE(db.Execute(sql).IsError()) << sql;
    ASSERT_FALSE(db.Close().IsError());
}
}  // namespace

TEST(AcceptanceEarlierImageRefusal, TheWriterIsSaidOnceAndTheOptionToGive)
{
    // What happened heads; the option naming the writer is what to do, whether another job or none was given.
    const std::string kOption = "The earlier %s kept is job 1001's, not that of the last incremental job given (-li 999)";
    const std::string kNoneGiven = "When job 1001 is the last incremental job, run this job again with -li 1001 (or run a full job first).";
    const auto option = [&kOption](const char* kept) { return kOption.substr(0, 12) + kept + kOption.substr(14); };
    struct Case
    {
        const char* name;
        bool bStore;                     // the SQLite road
        std::vector<std::string> extra;  // the job ids given to job 1003
        std::string headline;
        const char* which;               // the cause that says which job this one takes from (none when empty)
        const char* refused;             // the cause that says who wrote it, after its path
        std::string todo;                // what to do (none when empty)
    };
    const Case cases[] = {
        {"image, no job named", false, {}, "This job was given no last incremental job (-li), so it has no earlier image to take", "",
         "/DCInc.qdf] was written by job 1001, but no earlier job is named whose image this job may take", kNoneGiven},
        {"image, another job named", false, {"-li", "999"}, option("image"), "This job takes its earlier image from the last incremental job 999",
         "/DCInc.qdf] was written by job 1001, not by job 999", kNoneGiven},
        {"store, no job named", true, {}, "This job was given no last incremental job (-li), so it has no earlier store to take", "",
         "/DirChangeIncremental.db] was written by job 1001, but no earlier job is named whose store this job may take", kNoneGiven},
        {"store, another job named", true, {"-li", "999"}, option("store"), "This job takes its previous store from the last incremental job 999",
         "/DirChangeIncremental.db] was written by job 1001, not by job 999", kNoneGiven},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/docs/a.txt", "one");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (c.bStore)
            ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"})) << home.Err();
        ASSERT_EQ(0, home.Skerro({"-vm", "Instance001", "-j", "1001", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "2",
                                  "-li", "1000"}))
            << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(1001, 2)) << home.Err();
        std::vector<std::string> arguments = {"-vm", "Instance001", "-j",  "1003",     "-jt", "token", "-cn",
                                              "c1",          "-a", "2:17", "-f", "2",   "-incimage"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(4, home.Skerro(arguments)) << home.Err();
        const std::vector<std::string> lines = FailureLines(home.Err());
        std::vector<std::string> want = {"skerro: scan phase failed; failure sent to the job manager: " + c.headline};
        if (*c.which)
            want.push_back(std::string("  cause: ") + c.which);
        want.push_back("  cause: ");
        if (!c.todo.empty())
            want.push_back("  what to do: " + c.todo);
        ASSERT_EQ(want.size(), lines.size()) << home.Err();
        const size_t refused = *c.which ? 2 : 1;
        EXPECT_EQ(c.refused, lines[refused].substr(lines[refused].find("/JobResults/2_17") + 16)) << lines[refused];
        EXPECT_EQ(0u, lines[refused].rfind("  cause: ", 0)) << lines[refused];
        want[refused] = lines[refused];
        EXPECT_EQ(want, lines);
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "by job 1001")) << home.Err();
        EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "backing file")) << home.Err();
        EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "FileName=")) << home.Err();
    }
    AcceptanceHome::Outcome("an earlier image or store of an unnamed job: the option to give, then its writer once");
}

// A job after a full that is not given the full (no -lf), or whose earlier image is damaged: the
// headline says what happened, one cause says why, the advice comes once as what to do.
TEST(AcceptanceEarlierImageRefusal, NoFullGivenOrADamagedImageSaysWhatHappenedThenWhatToDo)
{
    struct Case
    {
        const char* name;
        const char* level;
        std::vector<std::string> extra;  // the job ids given to job 1002
        bool bDamage;                    // the full's image is overwritten
        const char* headline;
        const char* cause;               // after the image's path
        const char* todo;
    };
    const char* kRunFull = "Run a full job (-f 1) and its backup phase, then give the next incremental or differential job -lf "
                           "with that full job's id.";
    const Case cases[] = {
        {"differential, no full given", "4", {}, false,
         "This job was given no last full job (-lf), so it has no earlier image to take",
         "/DCTot.qdf] was written by job 1001, but no earlier job is named whose image this job may take",
         "When job 1001 is the last full job, run this job again with -lf 1001 (or run a full job first)."},
        {"incremental, no full given", "2", {}, false,
         "This job was given no last full job (-lf), so it has no earlier image to take",
         "/DCTot.qdf], which this job compares with after its walk, was written by job 1001, not by the last full job, which "
         "the job manager does not name",
         "When job 1001 is the last full job, run this job again with -lf 1001 (or run a full job first)."},
        {"differential given -lf 0", "4", {"-lf", "0"}, false,
         "This job's -lf 0 names no last full job, so it has no earlier image to take",
         "/DCTot.qdf] was written by job 1001, but no earlier job is named whose image this job may take",
         "When job 1001 is the last full job, run this job again with -lf 1001 (or run a full job first)."},
        {"incremental given -lf 0", "2", {"-lf", "0"}, false,
         "This job's -lf 0 names no last full job, so it has no earlier image to take",
         "/DCTot.qdf], which this job compares with after its walk, was written by job 1001, not by the last full job, which "
         "the job manager does not name",
         "When job 1001 is the last full job, run this job again with -lf 1001 (or run a full job first)."},
        {"incremental, the full's image damaged", "2", {"-lf", "1001"}, true,
         "The earlier image this job takes from the last full job 1001 is damaged",
         "/DCTot.qdf] is incomplete or damaged: it does not end with a closing line \"#end <records> <job id> <checksum>\" (it was "
         "cut short or changed after it was written, or written without its job id and checksum)",
         kRunFull},
        {"differential, the full's image damaged", "4", {"-lf", "1001"}, true,
         "The earlier image this job takes from the last full job 1001 is damaged",
         "/DCTot.qdf] is incomplete or damaged: it does not end with a closing line \"#end <records> <job id> <checksum>\" (it was "
         "cut short or changed after it was written, or written without its job id and checksum)",
         kRunFull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/docs/a.txt", "one");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Skerro({"-vm", "Instance001", "-j", "1001", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "1"}))
            << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
        if (c.bDamage)
            CTempAgentHome::WriteFile(home.Results() + "/DCTot.qdf", "garbage\n");
        std::vector<std::string> arguments = {"-vm", "Instance001", "-j", "1002", "-jt", "token", "-cn",
                                              "c1", "-a", "2:17", "-f", c.level, "-incimage"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(4, home.Skerro(arguments)) << home.Err();
        const std::vector<std::string> lines = FailureLines(home.Err());
        ASSERT_EQ(3u, lines.size()) << home.Err();
        EXPECT_EQ(std::string("skerro: scan phase failed; failure sent to the job manager: ") + c.headline, lines[0]);
        EXPECT_EQ("  cause: [" + home.Results() + c.cause, "  cause: [" + lines[1].substr(lines[1].find('[') + 1)) << lines[1];
        EXPECT_EQ(0u, lines[1].rfind("  cause: The dir-change image [", 0)) << lines[1];
        EXPECT_EQ(std::string("  what to do: ") + c.todo, lines[2]);
    }
    AcceptanceHome::Outcome("no full given, or its image damaged: what happened, why once, then what to do once");
}

// A full whose backup phase was forgotten leaves its image pending while the full's image is still
// the one of the full before: an incremental after it says so and names the backup phase to run
// (the advice is followed and the incremental then succeeds). A job named that did not write the
// pending image keeps the advice of the option naming the image's writer. On a laptop the refused
// incremental leaves the full's pending sync content as it was, for the backup phase to promote.
TEST(AcceptanceEarlierImageRefusal, AForgottenBackupPhaseOfAFullIsSaidWithTheCommandToRun)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> extra;  // the job ids given to the incremental 4005
        bool bUnpromoted;                // told the forgotten backup phase (else the option naming job 1001)
        bool bLaptop;                    // a laptop subclient with a sync folder
    };
    const Case cases[] = {
        {"the full named", {"-lf", "4003"}, true, false},
        {"no job named", {}, true, false},
        {"another job named", {"-lf", "999"}, false, false},
        {"a laptop's full named", {"-lf", "4003"}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/docs/a.txt", "one");
        if (c.bLaptop)
        {
            ASSERT_TRUE(home.DefineClient()) << home.Err();
            ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "personalWorkstation=true"})) << home.Err();
        }
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (c.bLaptop)
            ASSERT_EQ(0, home.Admin({"sync", "set", "--app", "2:17", "--folder", "3=" + home.Tree() + "/docs"}))
                << home.Err();
        ASSERT_EQ(0, home.Scan(1001, 1, {})) << home.Err();
        ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        ASSERT_EQ(0, home.Scan(4003, 1, {})) << home.Err();
        const std::string pendingSync = home.Results() + "/SyncContent.qdf.tmp";
        const std::string fullSync = "#4003\n" + home.Tree() + "/docs\n";
        if (c.bLaptop)
            ASSERT_EQ(fullSync, CTempAgentHome::ReadFile(pendingSync));
        std::vector<std::string> incremental = {"-incimage"};
        incremental.insert(incremental.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(4, home.Scan(4005, 2, incremental)) << home.Err();
        const std::vector<std::string> lines = FailureLines(home.Err());
        ASSERT_FALSE(lines.empty()) << home.Err();
        if (!c.bUnpromoted)
        {
            // What happened heads; the option naming the kept image's writer is what to do.
            EXPECT_EQ("skerro: scan phase failed; failure sent to the job manager: The earlier image kept is job 1001's, not "
                      "that of the last full job given (-lf 999)",
                      lines[0]);
            EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "backup-phase")) << home.Err();
            EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "  what to do: When job 1001 is the last full job, run this job "
                                                              "again with -lf 1001 (or run a full job first).\n"))
                << home.Err();
            continue;
        }
        EXPECT_EQ("skerro: scan phase failed; failure sent to the job manager: The backup phase of job 4003, a full (level 1), "
                  "did not run after its scan: its dir-change image was not promoted and waits in [" +
                      home.Results() + "/DCTmp.qdf]",
                  lines[0]);
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "  what to do: Run the backup phase of job 4003: skerro-admin "
                                                          "backup-phase --app 2:17 --level 1, then run the job again."))
            << home.Err();
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "by job 1001")) << home.Err();
        EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "-lf 1001")) << home.Err();
        EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "run a full job")) << home.Err();
        if (c.bLaptop)
            EXPECT_EQ(fullSync, CTempAgentHome::ReadFile(pendingSync));
        // Following the advice: the full's image is promoted and the incremental that names it runs.
        EXPECT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        EXPECT_EQ(0, home.Scan(4005, 2, {"-incimage", "-lf", "4003"})) << home.Err();
    }
    AcceptanceHome::Outcome("a full whose backup phase was forgotten: what happened, then the backup phase to run");
}

// The SQLite road's backup phase copies the pending store, so a pending store left by an earlier
// job does not show that its phase was forgotten: a promoted store that is its copy names the
// same writer. Only when neither promoted store does is the forgotten backup phase said, with the
// command to run, before the incremental replaces the pending store (the advice is followed and
// the incremental then runs). A phase that ran, or a pending store of an older version that names
// no writer, keeps what the job said before: it runs, or the option naming the store's writer. The
// backup phase's record beside the store says it ran; without one (an older version's backup
// phase) the promoted store that is its copy does. A
// store missing because its job's phase was forgotten is said so, as on the flat road.
TEST(AcceptanceEarlierImageRefusal, OnTheSQLiteRoadAForgottenBackupPhaseIsSaidOnlyWhenNoPromotedStoreIsTheScans)
{
    enum Told
    {
        eForgotten,  // the backup phase of job 4003 to run
        eOption,     // the option naming the store's writer
        eRuns,
        eNoticed,  // runs, and its summary says the store is missing because of it
    };
    struct Case
    {
        const char* name;
        int level;                       // of job 4003
        bool bPhaseRan;                  // its backup phase ran (the store copied)
        int older;                       // 1: its pending store names no writer, as an older version's;
                                         // 2: its backup phase wrote no record, as an older version's
        std::vector<std::string> extra;  // the job ids given to the incremental 4005
        Told told;
        const char* headline;  // after "failure sent to the job manager: "
    };
    const Case cases[] = {
        {"a full's phase forgotten, the full named", 1, false, 0, {"-lf", "4003"}, eForgotten,
         "The backup phase of job 4003, a full (level 1), did not run after its scan"},
        {"a full's phase forgotten, no job named", 1, false, 0, {}, eForgotten,
         "The backup phase of job 4003, a full (level 1), did not run after its scan"},
        {"an incremental's phase forgotten", 2, false, 0, {"-lf", "1001", "-li", "4003"}, eNoticed,
         "the backup phase of job 4003 did not run after its scan, and this job's scan replaced its pending store"},
        {"a full's phase ran, the full named", 1, true, 0, {"-lf", "4003"}, eRuns, ""},
        {"a full's phase ran, another job named", 1, true, 0, {"-lf", "999"}, eOption,
         "The earlier store kept is job 4003's, not that of the last full job given (-lf 999)"},
        {"a pending store of an older version", 1, false, 1, {"-lf", "4003"}, eOption,
         "The earlier store kept is job 1001's, not that of the last full job given (-lf 4003)"},
        {"a full's phase ran by an older version, another job named", 1, true, 2, {"-lf", "999"}, eOption,
         "The earlier store kept is job 4003's, not that of the last full job given (-lf 999)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/docs/a.txt", "one");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"})) << home.Err();
        ASSERT_EQ(0, home.Scan(1001, 1, {})) << home.Err();
        ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        ASSERT_EQ(0, home.Scan(4003, c.level, {"-lf", "1001"})) << home.Err();
        const std::string level = std::to_string(c.level);
        if (c.bPhaseRan)
            ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", level})) << home.Err();
        const std::string pending = home.Results() + "/DirChangePending.db";
        if (c.older == 1)
            ChangeStore(pending, "DELETE FROM StoreState WHERE Key<>'Complete'");
        if (c.older == 2)
            ASSERT_EQ(0, ::unlink((pending + ".promoted").c_str()));
        std::vector<std::string> incremental = {"-incimage"};
        incremental.insert(incremental.end(), c.extra.begin(), c.extra.end());
        const int rc = home.Scan(4005, 2, incremental);
        if (c.told == eRuns || c.told == eNoticed)
        {
            EXPECT_EQ(0, rc) << home.Err();
            EXPECT_EQ(c.told == eNoticed ? 1u : 0u, AcceptanceHome::CountOf(home.Err(), "did not run after its scan")) << home.Err();
            if (c.told == eNoticed)
            {
                EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), c.headline)) << home.Err();
                // The pending store is job 4005's now: no command that would be refused is named.
                EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "skerro-admin")) << home.Err();
            }
            continue;
        }
        EXPECT_EQ(4, rc) << home.Err();
        const std::vector<std::string> lines = FailureLines(home.Err());
        ASSERT_FALSE(lines.empty()) << home.Err();
        if (c.told == eOption)
        {
            EXPECT_EQ(std::string("skerro: scan phase failed; failure sent to the job manager: ") + c.headline, lines[0]);
            EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "backup-phase")) << home.Err();
            // The option naming the kept store's writer is what to do, not the headline.
            const std::string headline = c.headline;
            const size_t writer = headline.find("is job ") + 7;
            const std::string todoJob = headline.substr(writer, headline.find('\'', writer) - writer);
            EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "  what to do: When job " + todoJob + " is the last full job, run "
                                                              "this job again with -lf " + todoJob + " (or run a full job first).\n"))
                << home.Err();
            continue;
        }
        EXPECT_EQ(std::string("skerro: scan phase failed; failure sent to the job manager: ") + c.headline +
                      ": its SQLite change store was not promoted and waits in [" + pending + "]",
                  lines[0]);
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "  what to do: Run the backup phase of job 4003: skerro-admin "
                                                          "backup-phase --app 2:17 --level " + level +
                                                              ", then run the job again."))
            << home.Err();
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "by job 1001")) << home.Err();
        EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "-lf 1001")) << home.Err();
        EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "run a full job")) << home.Err();
        // Following the advice: the pending store is still the job's and is promoted; the
        // incremental then runs.
        EXPECT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", level})) << home.Err();
        EXPECT_EQ(0, home.Scan(4005, 2, incremental)) << home.Err();
    }
    AcceptanceHome::Outcome("the SQLite road: a forgotten backup phase said only when no promoted store is the scan's copy");
}

// A pending image or store whose writer cannot be read (the full's pending image cut short, the
// record of the store's promotion damaged) cannot tell whether its job's backup phase ran; it
// could not be promoted either. The incremental goes on as without it, and its log says why it
// cannot tell, naming the file and the cause: it never says that a backup phase was forgotten.
TEST(AcceptanceEarlierImageRefusal, APendingStateWhoseWriterCannotBeReadIsSaidInTheLog)
{
    const struct
    {
        const char* name;
        bool bSQLite;
        bool bPhaseRan;      // the full's backup phase ran
        const char* damaged; // in the results folder
        const char* cause;
        int rc;              // of the incremental
        const char* headline;
    } cases[] = {
        {"flat road, the full's pending image cut short", false, false, "DCTmp.qdf", "does not end with a closing line", 4,
         "The earlier image kept is job 1001's, not that of the last full job given (-lf 4003)"},
        {"SQLite road, the record of the store's promotion damaged", true, true, "DirChangePending.db.promoted",
         "is damaged: it names no job", 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/docs/a.txt", "one");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (c.bSQLite)
            ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"})) << home.Err();
        ASSERT_EQ(0, home.Scan(1001, 1, {})) << home.Err();
        ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        ASSERT_EQ(0, home.Scan(4003, 1, {})) << home.Err();
        if (c.bPhaseRan)
            ASSERT_EQ(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        const std::string damaged = home.Results() + "/" + c.damaged;
        const std::string text = CTempAgentHome::ReadFile(damaged);
        // The control: what is damaged was the scan's (or its backup phase's) whole work.
        ASSERT_NE(std::string::npos, text.find(c.bSQLite ? "4003\n" : " 4003 ")) << text;
        CTempAgentHome::WriteFile(damaged, c.bSQLite ? std::string("damaged\n") : text.substr(0, text.size() / 2));

        EXPECT_EQ(c.rc, home.Scan(4005, 2, {"-incimage", "-lf", "4003"})) << home.Err();
        if (*c.headline)
            EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), c.headline)) << home.Err();
        EXPECT_EQ(0u, AcceptanceHome::CountOf(home.Err(), "did not run after its scan")) << home.Err();
        // One line says it, with the file that cannot be read and why.
        const std::string pending = home.Results() + (c.bSQLite ? "/DirChangePending.db" : "/DCTmp.qdf");
        std::vector<std::string> said;
        for (const std::string& line : home.JobLog(4005))
            if (line.find("Whether the backup phase ran after the scan that left [" + pending + "] is not known: ") !=
                std::string::npos)
                said.push_back(line);
        ASSERT_EQ(1u, said.size()) << AcceptanceHome::Joined(home.JobLog(4005));
        EXPECT_NE(std::string::npos, said[0].find("[" + damaged + "]")) << said[0];
        EXPECT_NE(std::string::npos, said[0].find(c.cause)) << said[0];
    }
}
