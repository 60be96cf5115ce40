// The "earlier state" line of an incremental's summary says what the job really compared with:
// when the last incremental job's image is missing but the last full job's is there, the deleted
// items are found against the full's image after the walk, and the line says so (never that they
// go unreported while the collect file holds them).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The subclient's content: docs/a.txt and b.txt.
bool DefineTwoFileSubclient(AcceptanceHome& home)
{
    if (::mkdir((home.Tree() + "/docs").c_str(), 0755) != 0)
        return false;
    CTempAgentHome::WriteFile(home.Tree() + "/docs/a.txt", "one");
    CTempAgentHome::WriteFile(home.Tree() + "/b.txt", "two");
    return home.DefineSubclient();
}
}  // namespace

TEST(AcceptanceEarlierStateLine, AMissingIncrementalImageNamesTheFullImageTheDeletionsAreFoundAgainst)
{
    struct Case
    {
        const char* name;
        bool bIncremental;  // an incremental job 1002 ran after the full, and its image is then removed
        const char* lastIncr;  // -li of job 1004
    };
    const Case cases[] = {
        {"-li names the full", false, "1001"},
        {"-li names an incremental whose image is gone", true, "1002"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(DefineTwoFileSubclient(home)) << home.Err();
        ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(1001, 1)) << home.Err();
        if (c.bIncremental)
        {
            ASSERT_EQ(0, home.Scan(1002, 2, {"-incimage", "-lf", "1001", "-li", "1000"})) << home.Err();
            ASSERT_TRUE(home.FinishBackupPhase(1002, 2)) << home.Err();
            ASSERT_EQ(0, std::remove((home.Results() + "/DCInc.qdf").c_str()));
        }
        const std::string reference = std::to_string(home.LastReferenceTime());
        ASSERT_EQ(0, std::remove((home.Tree() + "/docs/a.txt").c_str()));
        ASSERT_EQ(0, std::remove((home.Tree() + "/docs").c_str()));
        CTempAgentHome::WriteFile(home.Tree() + "/new.txt", "n");
        EXPECT_EQ(0, home.Skerro({"-vm", "Instance001", "-j", "1004", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "2",
                                  "-incimage", "-r", reference, "-lf", "1001", "-li", c.lastIncr}))
            << home.Err();
        std::vector<std::string> markers;
        home.CollectedPaths(2, &markers);
        EXPECT_EQ(1, std::count(markers.begin(), markers.end(), "??D" + home.Tree() + "/docs")) << testing::PrintToString(markers);
        EXPECT_EQ("1", SummaryValue(home.Err(), "deleted items")) << home.Err();
        const std::string line = SummaryValue(home.Err(), "earlier state");
        EXPECT_EQ("The dir-change image [" + home.Results() +
                      "/DCInc.qdf] is missing: every item counts as new; deleted items are found against the image of "
                      "the last full job 1001 [" + home.Results() + "/DCTot.qdf], so items deleted since job 1001 are reported",
                  line)
            << home.Err();
        EXPECT_FALSE(Contains(line, "not reported")) << line;
        AcceptanceHome::Outcome(std::string(c.name) + ": " + line.substr(line.find(": ") + 2));
    }
}

// An incremental or differential of a subclient whose first full has not run is given no last full
// job (no -lf, or -lf 0, the job manager's word for none) and finds no earlier image or store: every
// item counts as new, and the line says so and why in the words given, on either road, and that
// there is nothing earlier to compare with (no state, so no deleted item goes unreported), while
// the job still succeeds.
TEST(AcceptanceEarlierStateLine, NoLastFullGivenAndNoEarlierStateIsSaid)
{
    struct Case
    {
        const char* name;
        const char* level;
        bool bSQLite;         // the agent keeps SQLite change stores
        bool bLastFullZero;   // given -lf 0
        const char* missing;  // the state looked for, in the results folder
    };
    const Case cases[] = {
        {"incremental", "2", false, false, "dir-change image [%R/DCInc.qdf]"},
        {"differential", "4", false, false, "dir-change image [%R/DCTot.qdf]"},
        {"incremental, SQLite road", "2", true, false, "SQLite change store [%R/DirChangeIncremental.db]"},
        {"differential, SQLite road", "4", true, false, "SQLite change store [%R/DirChangeFull.db]"},
        {"incremental given -lf 0", "2", false, true, "dir-change image [%R/DCInc.qdf]"},
        {"differential given -lf 0", "4", false, true, "dir-change image [%R/DCTot.qdf]"},
        {"differential given -lf 0, SQLite road", "4", true, true, "SQLite change store [%R/DirChangeFull.db]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(DefineTwoFileSubclient(home)) << home.Err();
        if (c.bSQLite)
            ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"})) << home.Err();
        std::vector<std::string> args = {"-vm", "Instance001", "-j", "1102", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", c.level,
                                         "-incimage", "-r", "5"};
        if (c.bLastFullZero)
            args.insert(args.end(), {"-lf", "0"});
        EXPECT_EQ(0, home.Skerro(args)) << home.Err();
        std::string missing = c.missing;
        missing.replace(missing.find("%R"), 2, home.Results());
        const std::string given =
            c.bLastFullZero ? " and this job's -lf 0 names no last full job" : " and this job was given no last full job (-lf)";
        EXPECT_EQ("The " + missing + " is missing" + given +
                      ": every item counts as new; there is no earlier state to compare with, so no item is named deleted",
                  SummaryValue(home.Err(), "earlier state"))
            << home.Err();
        EXPECT_EQ("4", SummaryValue(home.Err(), "items to back up")) << home.Err();
        EXPECT_EQ("0", SummaryValue(home.Err(), "deleted items")) << home.Err();
    }
    AcceptanceHome::Outcome("no last full given and no earlier state: the job says every item counts as new and why");
}
