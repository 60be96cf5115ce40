// `skerro-admin backup-phase` promotes what a scan left only at the level of the job that wrote
// it, on the flat road (the image) and on the SQLite road (the store) alike: a wrong --level exits
// 1, names the job and its level and changes nothing; the right one is then taken, and the next
// incremental compares with the right earlier state. A store of an older version, which does not
// record its level, is known by its job's journal; one that names no writer is taken as given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "AcceptanceHome.h"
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
         "The SQLite change store [%/DirChangePending.db] was written by job 7201, a full (level 1): its backup phase "
         "takes --level 1, not 2; nothing was promoted"},
        {"SQLite road, incremental promoted as full", true, eAsWritten, 2, 1,
         "was written by job 7202, an incremental (level 2): its backup phase takes --level 2, not 1"},
        {"SQLite road, differential promoted as incremental", true, eAsWritten, 4, 2,
         "was written by job 7202, a differential (level 4): its backup phase takes --level 4, not 2"},
        {"SQLite road, older store without its level", true, eNoLevel, 1, 2,
         "was written by job 7201, a full (level 1): its backup phase takes --level 1, not 2"},
        {"SQLite road, older store without its writer", true, eNoWriter, 1, 2, ""},
    };
    for (const Case& c : cases)
    {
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
            continue;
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
    }
}
}  // namespace
