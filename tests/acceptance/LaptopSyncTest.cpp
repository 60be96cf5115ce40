// A laptop subclient's sync folders through skerro: the sync-content file, and the job manager told
// which sync folders received a file selected for backup.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
}  // namespace
