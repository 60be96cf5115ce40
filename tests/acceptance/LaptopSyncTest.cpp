// A laptop subclient's sync folders through skerro: the sync-content file, and the job manager told
// which sync folders received a file selected for backup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
TEST(AcceptanceLaptopSync, ChangedSyncFoldersAreThoseThatReceivedASelectedFile)
{
    AcceptanceHome home;
    const std::string tree = home.Tree();
    for (const char* folder : {"/docs", "/docs/deep", "/music", "/empty", "/empty/sub", "/skipped"})
        ASSERT_EQ(0, ::mkdir((tree + folder).c_str(), 0755)) << folder;
    CTempAgentHome::WriteFile(tree + "/docs/deep/a.txt", "a");
    CTempAgentHome::WriteFile(tree + "/music/song.mp3", "m");
    CTempAgentHome::WriteFile(tree + "/skipped/x.tmp", "filtered, never selected");
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "personalWorkstation=true"})) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", tree, "--filter", "*.tmp"}))
        << home.Err();
    // Sync folders as the service answers them: ids and paths (one a user moniker), out of order.
    ::mkdir((home.Home() + "/Server/sync").c_str(), 0750);
    CTempAgentHome::WriteFile(home.Home() + "/Server/sync/17.json",
                              "{\"ids\":[\"12\",\"3\",\"7\",\"9\",\"5\"],\"paths\":[\"" + tree + "/music\",\"" + tree +
                                  "/docs\",\"/%HOME%\",\"" + tree + "/empty\",\"" + tree + "/skipped\"]}");

    ASSERT_EQ(0, home.Scan(7501, 1)) << home.Err();
    ASSERT_NE(std::string::npos, home.Out().find("scan phase finished")) << home.Out() << home.Err();
    // Written with the job id and the paths as received; renamed when the job completes in the
    // scan phase.
    std::string file = home.Results() + "/SyncContent.qdf.tmp";
    if (!CTempAgentHome::Exists(file))
        file = home.Results() + "/SyncContent.qdf";
    EXPECT_EQ("#7501\n" + tree + "/music\n" + tree + "/docs\n/%HOME%\n" + tree + "/empty\n" + tree + "/skipped\n",
              CTempAgentHome::ReadFile(file));
    const std::vector<std::string> calls = home.JournalCalls(7501, "setWebFoldersForSync");
    EXPECT_EQ(std::vector<std::string>{"setWebFoldersForSync \"3,12\""}, calls) << testing::PrintToString(home.Journal(7501));
    AcceptanceHome::Outcome("laptop job: sync folders 3 and 12 changed of five");
}

// The backup phase (`skerro-admin backup-phase` standing in for it) makes the scan's sync content
// the one the next job reads, as it promotes the image: a link in its place or a sync content of
// another job is refused, exit 1, and nothing is promoted.
TEST(AcceptanceLaptopSync, BackupPhasePromotesTheScansOwnSyncContent)
{
    enum ESpoil
    {
        eNone,
        eLink,        // a symbolic link to a file of the right form in its place
        eOtherJob,    // written by another job
        eWritable,    // the scan's own, but writable by all
    };
    struct Case
    {
        const char* name;
        ESpoil spoil;
        const char* told;
    } cases[] = {
        {"the scan's own", eNone, ""},
        // What was not done first, then why, the name once.
        {"a link in its place", eLink,
         "/SyncContent.qdf.tmp] is a symbolic link; it is not followed"},
        {"another job's", eOtherJob, "/SyncContent.qdf.tmp] was written by job 7499, not by job 7601"},
        {"writable by all", eWritable,
         "/SyncContent.qdf.tmp] is writable by others: an account other than the agent's may have changed it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        const std::string tree = home.Tree();
        ASSERT_EQ(0, ::mkdir((tree + "/docs").c_str(), 0755));
        CTempAgentHome::WriteFile(tree + "/docs/a.txt", "a");
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "personalWorkstation=true"})) << home.Err();
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"sync", "set", "--app", "2:17", "--folder", "3=" + tree + "/docs"})) << home.Err();
        ASSERT_EQ(0, home.Scan(7601, 1)) << home.Err();
        const std::string pending = home.Results() + "/SyncContent.qdf.tmp";
        const std::string promoted = home.Results() + "/SyncContent.qdf";
        ASSERT_TRUE(CTempAgentHome::Exists(pending));
        ASSERT_FALSE(CTempAgentHome::Exists(promoted));
        const std::string scanned = "#7601\n" + tree + "/docs\n";
        ASSERT_EQ(scanned, CTempAgentHome::ReadFile(pending));
        if (c.spoil == eLink)
        {
            const std::string elsewhere = home.Base() + "/elsewhere";
            CTempAgentHome::WriteFile(elsewhere, scanned);
            ASSERT_EQ(0, ::unlink(pending.c_str()));
            ASSERT_EQ(0, ::symlink(elsewhere.c_str(), pending.c_str()));
        }
        if (c.spoil == eOtherJob)
            CTempAgentHome::WriteFile(pending, "#7499\n" + tree + "/docs\n");
        if (c.spoil == eWritable)
            ASSERT_EQ(0, ::chmod(pending.c_str(), 0666));

        const int rc = home.Admin({"backup-phase", "--app", "2:17", "--level", "1"});
        if (c.spoil == eNone)
        {
            EXPECT_EQ(0, rc) << home.Err();
            EXPECT_EQ(scanned, CTempAgentHome::ReadFile(promoted));
            EXPECT_FALSE(CTempAgentHome::Exists(pending));
            EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/DCTot.qdf"));
            AcceptanceHome::Outcome("the scan's sync content promoted with its image");
            continue;
        }
        EXPECT_EQ(1, rc) << home.Out() << home.Err();
        EXPECT_NE(std::string::npos, home.Err().find(home.Results() + c.told)) << home.Err();
        if (c.spoil == eLink)
        {
            EXPECT_EQ(0u, home.Err().find("skerro-admin: the sync content is not promoted: it cannot be read as the scan wrote it\n"
                                          "  cause: ["))
                << home.Err();
        }
        struct stat status;
        EXPECT_EQ(0, ::lstat(pending.c_str(), &status));
        EXPECT_EQ(c.spoil == eLink, S_ISLNK(status.st_mode));
        EXPECT_FALSE(CTempAgentHome::Exists(promoted));
        EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/DCTmp.qdf"));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/DCTot.qdf"));
        AcceptanceHome::Outcome(std::string(c.name) + ": refused, " + home.Err());
    }
}
// sync set says how many folders it wrote, one in the singular.
TEST(AcceptanceLaptopSync, SyncSetCountsTheFoldersItWrote)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const struct
    {
        std::vector<std::string> folders;
        std::string said;  // the start of standard output
    } cases[] = {
        {{"3=" + home.Tree()}, "1 sync folder of subclient 2:17 in "},
        {{"3=" + home.Tree(), "4=" + home.Base()}, "2 sync folders of subclient 2:17 in "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.said);
        std::vector<std::string> arguments = {"sync", "set", "--app", "2:17"};
        for (const std::string& folder : c.folders)
            arguments.insert(arguments.end(), {"--folder", folder});
        EXPECT_EQ(0, home.Admin(arguments)) << home.Err();
        EXPECT_EQ(0u, home.Out().find(c.said)) << home.Out();
    }
}

}  // namespace
