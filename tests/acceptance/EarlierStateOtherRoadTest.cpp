// An incremental whose earlier state is missing because the agent setting nUseSQLiteDirchange
// changed since the full (the full kept a SQLite change store, the incremental looks for a
// dir-change image, or the other way round) says where the state is and what to do. A phase that
// failed counted no item: it does not say that every item counts as new.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "Host/CSkerroHost.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int SetSQLiteRoad(AcceptanceHome& home, bool bSQLite)
{
    if (bSQLite)
        return home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"});
    return home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=0"});
}
}  // namespace

TEST(AcceptanceEarlierStateOtherRoad, TheRoadTheFullTookIsNamed)
{
    struct Case
    {
        const char* name;
        bool bFullSQLite;         // the full keeps a SQLite change store
        bool bIncrementalSQLite;  // the incremental looks for one
        bool bFails;              // the incremental's content cannot be read
        const char* missing;      // the state the incremental finds missing; null: none (control)
        const char* holding;      // the other road's state that holds it
        const char* what;         // what to do
    };
    const Case cases[] = {
        {"the same road (control)", false, false, false, nullptr, nullptr, nullptr},
        {"SQLite full, flat incremental", true, false, false, "The dir-change image [%R/DCTot.qdf] is missing",
         "the SQLite change store [%R/DirChangeFull.db] holds it",
         "set it again (skerro-admin setting set --section FileSystemAgent nUseSQLiteDirchange=1)"},
        {"SQLite full, flat incremental that fails", true, false, true, "The dir-change image [%R/DCTot.qdf] is missing",
         "the SQLite change store [%R/DirChangeFull.db] holds it",
         "set it again (skerro-admin setting set --section FileSystemAgent nUseSQLiteDirchange=1)"},
        {"flat full, SQLite incremental", false, true, false, "The SQLite change store [%R/DirChangeFull.db] is missing",
         "the dir-change image [%R/DCTot.qdf] holds it",
         "remove it (skerro-admin setting remove --section FileSystemAgent nUseSQLiteDirchange)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/a", "a\n");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, SetSQLiteRoad(home, c.bFullSQLite)) << home.Err();
        ASSERT_EQ(0, home.Scan(2001, 1)) << home.Out() << home.Err();
        ASSERT_TRUE(home.FinishBackupPhase(2001, 1)) << home.Err();
        ASSERT_EQ(0, SetSQLiteRoad(home, c.bIncrementalSQLite)) << home.Err();
        if (c.bFails)
        {
            ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "content", home.Base() + "/nonexistent"}))
                << home.Err();
            ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--remove", "content", home.Tree()})) << home.Err();
        }
        const int exitCode = home.Scan(2002, 2, {"-incimage"});
        EXPECT_EQ(c.bFails ? CSkerroHost::eExitPhaseFailed : CSkerroHost::eExitFinished, exitCode) << home.Out() << home.Err();
        const std::string line = SummaryValue(home.Err(), "earlier state");
        if (!c.missing)
        {
            EXPECT_EQ("", line) << home.Err();
            continue;
        }
        const auto inResults = [&home](std::string text) {
            const std::string results = home.Results();
            for (size_t at = text.find("%R"); at != std::string::npos; at = text.find("%R"))
                text.replace(at, 2, results);
            return text;
        };
        EXPECT_EQ(0u, line.find(inResults(c.missing))) << line;
        EXPECT_TRUE(Contains(line, inResults(c.holding))) << line;
        EXPECT_TRUE(Contains(line, c.what)) << line;
        // A failed phase counted nothing and reported nothing: only what is wrong and what to do.
        EXPECT_EQ(!c.bFails, Contains(line, "every item counts as new")) << line;
        EXPECT_EQ(!c.bFails, Contains(line, "are not reported until the next full backup")) << line;
        // The setting is named in that line alone (what changed, and the command that sets it).
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "agent setting nUseSQLiteDirchange")) << home.Err();
        AcceptanceHome::Outcome(std::string(c.name) + ": the other road's state and the setting are named");
    }
}
