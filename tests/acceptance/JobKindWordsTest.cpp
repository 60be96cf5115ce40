// What skerro says of a job kind it cannot run as asked, of an option it does not read, and of the
// kind of job its summary is about: plain words and the remedy, never an event number or an
// engine's name of the kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The options of an archive-and-delete subclient (docs/jobs.md, recipe stubs-and-recall).
const std::vector<std::string> kArchiveAndDelete = {
    "--option", "deleteFilesWithoutBackup=yes",  "--option", "diskCleanupRuleFlags=4",
    "--option", "diskCleanupHighPercent=100",    "--option", "diskCleanupLowPercent=100",
    "--option", "diskCleanupAccessedDays=30",    "--option", "diskCleanupModifiedDays=30",
    "--option", "diskCleanupMinFileSizeKB=1",    "--option", "diskCleanupFileTypes=*.dat"};
}  // namespace

// Local content with -amr, a synthetic-full archiving scan, an archive-and-delete subclient's -stub
// scan without the agent setting that enables it, and an ad-hoc job: each says what happened in
// plain words, once, and what to do.
TEST(AcceptanceJobKindWords, EachKindSaysWhatHappenedAndWhatToDo)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> subclient;  // extra "subclient add" arguments
        long long job;
        std::vector<std::string> extra;      // job options
        int code;
        std::vector<std::string> said;       // "<tree>" is the protected tree
        std::vector<std::string> unsaid;
    };
    const Case cases[] = {
        {"local content with -amr", {}, 203, {"-amr"}, 4,
         {"skerro: scan phase failed; failure sent to the job manager: the content <tree> is not on a share of a file "
          "server the agent knows (automatic share mount, -amr)\n",
          "  what to do: Run the scan without -amr"},
         {"event message", "0x070000F4", "\"tmp\""}},
        {"-stub -synthFull", kArchiveAndDelete, 5003, {"-stub", "-synthFull"}, 1,
         {"skerro: refused: a synthetic-full archiving scan (-stub -synthFull) is not available on this platform\n",
          "  what to do: Leave out -synthFull"},
         {"ArchivingSynthFull", "V2", "yet"}},
        {"-stub without DeleteFileJob=1", kArchiveAndDelete, 5002, {"-stub"}, 4,
         {"failure sent to the job manager: the archive-and-delete scan is not enabled (agent setting DeleteFileJob is "
          "not 1): nothing was archived or changed\n",
          "  what to do: Enable it: skerro-admin setting set --section FileSystemAgent DeleteFileJob=1"},
         {"do not run on this platform"}},
        {"an ad-hoc job", {}, 2002, {"-adhoc"}, 0, {"skerro: summary of job 2002 (ad-hoc backup)\n"}, {"full scan"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/old.dat", std::string(20000, 'o'));
        ASSERT_TRUE(home.DefineSubclient(c.subclient)) << home.Err();
        if (c.job == 2002)
        {
            const std::string extra = home.Base() + "/extra";
            std::filesystem::create_directories(extra);
            CTempAgentHome::WriteFile(extra + "/b.txt", "two\n");
            ASSERT_EQ(0, home.Admin({"task", "set", "--job", "2002", "--path", extra})) << home.Err();
        }
        EXPECT_EQ(c.code, home.Scan(c.job, c.job == 5002 ? 2 : 1, c.extra)) << home.Err();
        for (std::string said : c.said)
        {
            const size_t tree = said.find("<tree>");
            if (tree != std::string::npos)
                said.replace(tree, 6, home.Tree());
            EXPECT_TRUE(Contains(home.Err(), said)) << said << "\n" << home.Err();
            EXPECT_EQ(home.Err().find(said), home.Err().rfind(said)) << home.Err();
        }
        for (const std::string& unsaid : c.unsaid)
            EXPECT_FALSE(Contains(home.Err(), unsaid)) << unsaid << "\n" << home.Err();
    }
}

// An option that has no effect without its companion is warned of as ignored; with the companion
// it is read and nothing is said.
TEST(AcceptanceJobKindWords, AnOptionWithoutItsCompanionIsWarnedOfAsIgnored)
{
    struct Case
    {
        std::vector<std::string> extra;
        std::vector<std::string> warned;  // "-<name> is ignored: ..." lines
        std::vector<std::string> unwarned;
    };
    const Case cases[] = {
        {{"-POC"}, {"-POC is ignored: it is the proof-of-concept mode of the archiving scan, with -stub (see --help)"}, {}},
        {{"-CommitJobBkupLevel", "1"}, {"-CommitJobBkupLevel is ignored: it goes with -CommitJobID (see --help)"}, {}},
        {{"-CommitJobID", "7"}, {"-CommitJobID is ignored: it goes with -CommitJobBkupLevel (see --help)"}, {}},
        {{"-CommitJobID", "7", "-CommitJobBkupLevel", "1"}, {}, {"-CommitJobID is ignored", "-CommitJobBkupLevel is ignored"}},
        {{"-iRef", "1000"}, {"-iRef is ignored: it gives the snapshot's time of a snapshot catalog, with -snap (see --help)"}, {}},
        {{"-synthFull"},
         {"-synthFull is ignored: it asks for a synthetic-full archiving scan (with -stub), which is not available on this "
          "platform (see --help)"},
         {"it goes with -stub"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.extra.front() + (c.extra.size() > 2 ? " with its companion" : ""));
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/a.txt", "one\n");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        EXPECT_EQ(0, home.Scan(301, 1, c.extra)) << home.Err();
        for (const std::string& warned : c.warned)
            EXPECT_TRUE(Contains(home.Err(), "skerro: warning: " + warned + "\n")) << warned << "\n" << home.Err();
        for (const std::string& unwarned : c.unwarned)
            EXPECT_FALSE(Contains(home.Err(), unwarned)) << unwarned << "\n" << home.Err();
    }
}
