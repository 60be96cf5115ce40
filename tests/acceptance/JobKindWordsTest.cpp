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
         // Said once: the content is no item of the scan that failed too.
         {"event message", "0x070000F4", "\"tmp\"", "is not known", "failures          1"}},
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

// Each other job kind the scan refuses, asked for by options or by a setting: the kind in plain
// words and what asked for it, what to do, and nothing sent or made for the job; the log keeps the
// words the job manager's refusal has.
TEST(AcceptanceJobKindWords, EachRefusedKindSaysWhatAskedForItAndWhatToDo)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::string>> admin;  // skerro-admin commands after the subclient's
        std::vector<std::string> extra;               // job options
        const char* engineKind;                       // the kind's name in the log's refusal
        std::string headline;
        std::string todo;
    };
    const std::vector<std::string> kSnapDiffSetting = {"setting", "set", "--section", "FileSystemAgent",
                                                       "sEnableV1ScanForSnapDiff=yes"};
    const std::string kSnapDiffHeadline =
        "a SnapDiff catalog of the version 1 scan (agent setting sEnableV1ScanForSnapDiff) is not available on this platform";
    const std::string kSnapDiffTodo =
        "Remove the agent setting, so that this scan makes the SnapDiff catalog: skerro-admin setting remove --section "
        "FileSystemAgent sEnableV1ScanForSnapDiff, then run the job again.";
    const Case cases[] = {
        {"-rpId -rpJId", {}, {"-rpId", "3", "-rpJId", "4"}, "ReplicationPair",
         "a replication pair's scan (-rpId with -rpJId) is not available on this platform",
         "Leave out -rpId and -rpJId: without them the job is the subclient's own scan."},
        {"dedicated backup set", {{"subclient", "edit", "--app", "2:17", "--set", "backupSet.dedicated=true"}}, {}, "BackupSetJob",
         "the scan of a dedicated backup set (subclient setting backupSet.dedicated) is not available on this platform",
         "Make the subclient's backup set one that is not dedicated: skerro-admin subclient edit --app 2:17 --set "
         "backupSet.dedicated=false, then run the job again."},
        {"file-sync client", {{"client", "set", "--name", "c1", "tidemarch=yes"}}, {}, "FileSyncClient",
         "the scan of a file-sync client (client setting tidemarch) is not available on this platform",
         "If client c1 is no file-sync client, say so: skerro-admin client set --name c1 tidemarch=no, then run the job "
         "again."},
        {"SnapDiff -snap", {kSnapDiffSetting}, {"-snap", "--snapRefTime", "1000", "-dm", "dm1"}, "SnapDiffCatalog",
         kSnapDiffHeadline, kSnapDiffTodo},
        {"SnapDiff -snap -dc", {kSnapDiffSetting}, {"-snap", "-dc", "-sjid", "8001", "-pcj", "0", "-dm", "dm1"},
         "SnapDiffCatalog", kSnapDiffHeadline, kSnapDiffTodo},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/a.txt", "one\n");
        const bool snapDiff = std::string(c.engineKind) == "SnapDiffCatalog";
        ASSERT_TRUE(home.DefineSubclient(snapDiff ? std::vector<std::string>{"--option", "snapEngine=3"}
                                                  : std::vector<std::string>{}))
            << home.Err();
        if (snapDiff)
        {
            ASSERT_EQ(0, home.Admin({"filer", "add", "--array", "fas1", "--name", "vol1", "--source", home.Tree(), "--path",
                                     "/vol/vol1"}))
                << home.Err();
        }
        for (const std::vector<std::string>& admin : c.admin)
            ASSERT_EQ(0, home.Admin(admin)) << home.Err();
        EXPECT_EQ(1, home.Scan(8002, snapDiff ? 2 : 1, c.extra)) << home.Err();
        const std::string err = home.Err();
        EXPECT_EQ("skerro: refused: " + c.headline + "\n  what to do: " + c.todo +
                      "\n  The scan was refused before it started; nothing was sent to the job manager.\n",
                  err);
        for (const char* unsaid : {"Scan job [", "V2", "yet"})
            EXPECT_FALSE(Contains(err, unsaid)) << unsaid << "\n" << err;
        EXPECT_EQ("", home.Out());
        EXPECT_FALSE(std::filesystem::exists(home.Home() + "/Jobs/8002/journal.log"));
        EXPECT_FALSE(std::filesystem::exists(home.Results()));
        EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log"),
                             std::string("\"Scan job [") + c.engineKind + "] not supported in scan mode V2, yet\""));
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
        {{"-rpId", "3"},
         {"-rpId is ignored: it asks for a replication pair's scan (with -rpJId), which is not available on this platform "
          "(see --help)"},
         {"it goes with"}},
        {{"-rpJId", "4"},
         {"-rpJId is ignored: it asks for a replication pair's scan (with -rpId), which is not available on this platform "
          "(see --help)"},
         {"it goes with"}},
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
