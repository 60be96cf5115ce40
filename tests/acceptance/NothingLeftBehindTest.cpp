// What the programs leave in the agent home is what they were asked to keep: a job that succeeded
// leaves no empty folder of its own, and a refused command makes nothing, not even a lock file.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
// A scan that succeeded keeps its work files in the subclient's results folder; the folder of the
// job itself, which it left empty, is gone: the scan phase's and the virtual-server scan's. The
// control: the work files are there.
TEST(AcceptanceNothingLeftBehind, AJobThatSucceededLeavesNoEmptyFolderOfItsOwn)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/a.txt", "a");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const std::string directive = home.Base() + "/directive.txt";
    CTempAgentHome::WriteFile(directive, home.Tree() + "\n");
    const struct
    {
        const char* name;
        long long job;
        std::vector<std::string> arguments;
        const char* workFile;
    } cases[] = {
        {"scan phase", 1001, {"-vm", "Instance001", "-j", "1001", "-jt", "t", "-cn", "c1", "-a", "2:17", "-f", "1"}, "CollectTot1.qdf"},
        {"virtual-server scan", 1002,
         {"--virtual-server", "-vm", "Instance001", "-cn", "c1", "-a", "2:17", "-j", "1002", "-t", "1", "-directive", directive, "-prefix",
          "p"},
         "p_HYVCollect1.qdf"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, home.Skerro(c.arguments)) << home.Err();
        EXPECT_TRUE(CTempAgentHome::Exists(home.Results() + "/" + c.workFile));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/JobResults/jobs/" + std::to_string(c.job)))
            << "an empty folder of the job is left";
        EXPECT_EQ(home.Results(), SummaryValue(home.Err(), "results folder")) << home.Err();
    }
}

// A setting removal that removes nothing (no such setting) is refused and makes nothing: no lock
// file beside a settings file that is not there, nothing else in the agent home. The control: a
// removal of a setting that is there removes it.
TEST(AcceptanceNothingLeftBehind, ARefusedSettingRemovalMakesNoLockFile)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    const std::map<std::string, std::string> before = CTempAgentHome::SnapshotTree(home.Home());
    EXPECT_EQ(1, home.Admin({"setting", "remove", "--section", "FileSystemAgent", "nUseSQLiteDirchange"}));
    EXPECT_EQ("skerro-admin: no setting [nUseSQLiteDirchange] in section [FileSystemAgent]; nothing is removed\n", home.Err());
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/settings.ini.lock"));
    EXPECT_TRUE(before == CTempAgentHome::SnapshotTree(home.Home())) << "the refused removal wrote in the agent home";

    ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1"})) << home.Err();
    EXPECT_EQ(0, home.Admin({"setting", "remove", "--section", "FileSystemAgent", "nUseSQLiteDirchange"})) << home.Err();
    EXPECT_EQ(std::string::npos, CTempAgentHome::ReadFile(home.Home() + "/settings.ini").find("nUseSQLiteDirchange"));
}
}  // namespace
