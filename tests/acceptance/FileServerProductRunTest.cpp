// File-server and Lustre subclients defined with skerro-admin and scanned with skerro, as a user
// would; the outcomes are read from the job manager's journal, the job-results folder and the
// fake `lfs` (a copy of tests/periphery/fake-bin/lfs).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "acceptance/AcceptanceHome.h"
#include "periphery/DistributedEnvScope.h"

namespace
{
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}


}  // namespace

TEST(FileServerProductRun, DifferentialRefusedIncrementalRunsAndLeftoverDatabasesGo)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/a.txt", "a");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();

    // A differential job of a file-server client (application type 10) is refused: the phase
    // fails with the pending cause.
    home.Scan(101, 4, {"-cat", "10"});
    EXPECT_TRUE(Has(home.Journal(101), "complete 2 2 0 0x00000000")) << testing::PrintToString(home.Journal(101));
    EXPECT_TRUE(Has(home.Journal(101), "setPendingCause 0x1100009f \"FileServer Changelist Backup\""))
        << testing::PrintToString(home.Journal(101));

    // With the FSI scan engine (the default) leftover scan databases are deleted at configuration.
    std::filesystem::create_directories(home.Results());
    CTempAgentHome::WriteFile(home.Results() + "/vol1_FSDBInc_7", "db");
    home.Scan(102, 2, {"-cat", "10"});
    EXPECT_FALSE(CTempAgentHome::Exists(home.Results() + "/vol1_FSDBInc_7"));

    // Without it, an incremental runs to its end and collects the file.
    CTempAgentHome::WriteFile(home.Home() + "/settings.ini",
                              "[FileSystemAgent]\nnCLIENTID=1\n[~FileSystemAgent]\nnUseFSIScanEngine=0\n");
    EXPECT_EQ(0, home.Scan(103, 2, {"-cat", "10"})) << home.Err();
    EXPECT_TRUE(Has(home.Journal(103), "complete 1 1 0 0x00000000")) << testing::PrintToString(home.Journal(103));
    EXPECT_EQ(1, home.CollectedPaths(2)[home.Tree() + "/a.txt"]);
}

TEST(FileServerProductRun, LustreJobAfterASyntheticFullPromotesAndClearsChangelogs)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/a.txt", "a");
    ASSERT_TRUE(home.DefineSubclient(
        {"--kind", "distributed", "--option", "clusterType=13", "--option",
         "dataAccessNodesXml=<App_DataAccessNodes><nodes clientId=\"1\" clientName=\"c1\"/></App_DataAccessNodes>"}))
        << home.Err();
    const std::string results = home.Results();
    std::filesystem::create_directories(results + "/mdt0CurrentBackupDatabase");
    CTempAgentHome::WriteFile(results + "/mdt0CurrentBackupDatabase/QdScanDB.dat", "dat");
    CTempAgentHome::WriteFile(results + "/mdt0CurrentBackupDatabase/QdScanDB.idx", "idx");
    CTempAgentHome::WriteFile(results + "/n1_ChangelogReaderStatistics_Current",
                              "MDT:fs-MDT0000\tHost:n1\tChangelogID:cl1\tCurrentIndex:000120\n"
                              "MDT:fs;reboot\tHost:n1\tChangelogID:cl2\tCurrentIndex:5\n");
    CTempAgentHome::WriteFile(results + "/LustreRenameFileList.qdf",
                              "Folder\tmdt0TemporaryBackupDatabase\nFile\tn1_ChangelogReaderStatistics_Tmp\n");
    const std::string lfsFolder = periphery::InstallFakeLfs(home.Home() + "/bin");
    const std::string lfsLog = lfsFolder + "/lfs.log";
    periphery::EnvScope path("PATH", periphery::PathWith(lfsFolder));

    EXPECT_EQ(0, home.Scan(201, 2, {"-aftersynth", "-lf", "10", "-li", "12", "-diDAFS"})) << home.Err();
    EXPECT_TRUE(Has(home.Journal(201), "complete 1 1 0 0x00000000")) << testing::PrintToString(home.Journal(201));
    EXPECT_EQ("dat", CTempAgentHome::ReadFile(results + "/mdt0FullBackupDatabase/QdScanDB.dat"));
    EXPECT_EQ("idx", CTempAgentHome::ReadFile(results + "/mdt0FullBackupDatabase/QdScanDB.idx"));
    EXPECT_EQ(CTempAgentHome::ReadFile(results + "/n1_ChangelogReaderStatistics_Current"),
              CTempAgentHome::ReadFile(results + "/n1_ChangelogReaderStatistics_Tot"));
    // Only the checked line reaches lfs.
    EXPECT_EQ("4 [changelog_clear] [fs-MDT0000] [cl1] [120]\n", CTempAgentHome::ReadFile(lfsLog));
}
