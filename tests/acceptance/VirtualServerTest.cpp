// The virtual-server file scan through "skerro --virtual-server": the paths of a directive file
// are scanned with fixed options into prefixed work files of the subclient folder, beside the
// files of other prefixes, and no job manager takes part.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
class AcceptanceVirtualServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string t = home.Tree();
        ASSERT_EQ(0, ::mkdir((t + "/disk1").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/disk1/docs").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/disk2").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir((t + "/outside").c_str(), 0755));
        CTempAgentHome::WriteFile(t + "/disk1/docs/a.txt", "a");
        CTempAgentHome::WriteFile(t + "/disk2/b.txt", "b");
        CTempAgentHome::WriteFile(t + "/outside/c.txt", "c");
        ASSERT_TRUE(home.DefineSubclient());
        directive = home.Base() + "/directive.txt";
        // Indented, with carriage returns and blank lines, as the agent may write it.
        CTempAgentHome::WriteFile(directive, "  " + t + "/disk1\t\r\n\r\n\n" + t + "/disk2  \n");
        ASSERT_EQ(0, ::chmod(directive.c_str(), 0644));
    }

    std::vector<std::string> Arguments(const std::string& prefix, const std::string& directiveFile) const
    {
        return {"--virtual-server", "-vm", "Instance001", "-cn", "c1", "-a", "2:17", "-j", "4294967297",
                "-t", "1", "-directive", directiveFile, "-prefix", prefix};
    }

    std::string Log() const { return CTempAgentHome::ReadFile(home.Home() + "/Log/skerro.log"); }

    AcceptanceHome home;
    std::string directive;
};

bool HasItem(const std::vector<std::string>& lines, const std::string& path)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.size() > path.size() && line[0] != '?' &&
               line.compare(line.size() - path.size(), path.size(), path) == 0 && line[line.size() - path.size() - 1] == '?';
    });
}
}  // namespace

TEST_F(AcceptanceVirtualServer, ScansTheDirectiveIntoPrefixedFilesAndLeavesOtherPrefixes)
{
    const std::string results = home.Results();
    const std::string t = home.Tree();
    std::error_code made;
    std::filesystem::create_directories(results, made);
    ASSERT_FALSE(made) << made.message();
    // Stale files of an earlier run of this prefix, and files of another machine's scan and of a
    // regular job, which must survive.
    for (const char* name : {"HYVCollect7.qdf", "vm1_HYVCollect2.qdf", "vm1_split_config", "vm2_HYVCollect1.qdf",
                             "vm2_split_config", "split_config", "vm2_HYVDC.qdf"})
        CTempAgentHome::WriteFile(results + "/" + name, "stale\n");

    ASSERT_EQ(0, home.Skerro(Arguments("vm1", directive))) << home.Err();
    EXPECT_NE(std::string::npos, home.Out().find("DirChangeFile=" + results + "/vm1_HYVDC.qdf\n")) << home.Out();
    EXPECT_NE(std::string::npos, home.Out().find("TempDirChangeFile=" + results + "/vm1_HYVDCTmp.qdf\n"));
    EXPECT_NE(std::string::npos, home.Out().find("SubclientResultsFolder=" + results + "\n"));

    const std::vector<std::string> collect = CTempAgentHome::ReadLines(results + "/vm1_HYVCollect1.qdf");
    EXPECT_TRUE(HasItem(collect, t + "/disk1/docs/a.txt")) << ::testing::PrintToString(collect);
    EXPECT_TRUE(HasItem(collect, t + "/disk2/b.txt"));
    EXPECT_FALSE(HasItem(collect, t + "/outside/c.txt"));
    EXPECT_TRUE(CTempAgentHome::Exists(results + "/vm1_HYVDCTmp.qdf"));
    EXPECT_TRUE(CTempAgentHome::Exists(results + "/vm1_HYVFilter.qdf"));

    for (const char* gone : {"HYVCollect7.qdf", "vm1_HYVCollect2.qdf"})
        EXPECT_FALSE(CTempAgentHome::Exists(results + "/" + gone)) << gone;
    for (const char* kept : {"vm2_HYVCollect1.qdf", "vm2_split_config", "split_config", "vm2_HYVDC.qdf"})
        EXPECT_EQ("stale\n", CTempAgentHome::ReadFile(results + "/" + kept)) << kept;
    // Every work file this run wrote carries its prefix.
    for (const auto& name : CTempAgentHome::SnapshotTree(results))
        if (name.first.find('/') == std::string::npos && name.first.compare(0, 4, "vm2_") != 0 && name.first != "split_config")
            EXPECT_EQ(0u, name.first.find("vm1_")) << name.first;

    // No job manager took part: no journal, no job folder.
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs/4294967297"));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Number of Streams Configured : [1]"));
    EXPECT_NE(std::string::npos, log.find("ResultPathJob=" + home.Home() + "/JobResults/jobs/4294967297")) << log;
}

TEST_F(AcceptanceVirtualServer, AMissingOrIrregularDirectiveFailsTheScan)
{
    const std::string folder = home.Base() + "/a-folder";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    const struct
    {
        std::string directive;
        std::string logLine;
    } cases[] = {
        {home.Base() + "/missing.txt", "Directive File (" + home.Base() + "/missing.txt) does not exist."},
        {folder, "Directive File(" + folder + ") is not a regular file."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.directive);
        EXPECT_EQ(1, home.Skerro(Arguments("vm1", c.directive)));
        EXPECT_NE(std::string::npos, home.Err().find("File Scan Failed")) << home.Err();
        EXPECT_NE(std::string::npos, Log().find(c.logLine));
    }
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Jobs"));
}

TEST_F(AcceptanceVirtualServer, HelpListsTheOption)
{
    ASSERT_EQ(0, home.Skerro({"--help"}));
    EXPECT_NE(std::string::npos, home.Out().find("--virtual-server"));
}
