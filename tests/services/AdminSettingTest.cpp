// skerro-admin setting changes the agent settings file as the agent does: values of other sections
// and settings stay, the agent reads back exactly what was set, and mistakes are refused with the
// file left as it was.
#include <gtest/gtest.h>

#include <ostream>

#include "Base/CAgentHome.h"
#include "CServicesTestHome.h"
#include "Platform/Config/QDPlatformInfo.h"

namespace
{
// Runs the setting command on a prepared settings file and checks the result from two sides: the
// text of the file, and the values the agent's own reader returns. Setting builds a new
// QDPlatformInfo for each lookup and ignores the return code, so a missing setting comes back as
// an empty string, which the removal checks expect. Accepted commands are tested step by step on
// one file, while refusals come from a table whose rows each get a fresh home and must leave the
// file identical.
std::string Setting(const std::string& section, const std::string& name)
{
    std::string value;
    QDPlatformInfo().getString(section, name, value);
    return value;
}

TEST(AdminSetting, SetsAndRemovesWhatTheAgentReads)
{
    CServicesTestHome home;
    CServicesTestHome::WriteFile(CAgentHome::SettingsFile(), "# kept\n[HSM]\nStubCacheRoot=/cache\n");
    // Two assignments go in with one command, and the second value holds a blank, which must
    // survive the round trip through the file.
    ASSERT_EQ(0, home.Admin({"setting", "set", "--section", "FileSystemAgent", "DeleteFileJob=1", "sSTUB_PRUNE_EXCEPTIONS=/data/a b/**"}))
        << home.AdminErr();
    // Words and options come in any order.
    ASSERT_EQ(0, home.Admin({"setting", "set", "DeleteFileJob=0", "--section", "filesystemagent"})) << home.AdminErr();
    // The second command spelled the section in lower case, so reading 0 here shows that it
    // replaced the 1 in the existing section.
    EXPECT_EQ("0", Setting("FileSystemAgent", "DeleteFileJob"));
    EXPECT_EQ("/data/a b/**", Setting("FileSystemAgent", "sSTUB_PRUNE_EXCEPTIONS"));
    EXPECT_EQ("/cache", Setting("HSM", "StubCacheRoot"));
    EXPECT_NE(std::string::npos, CServicesTestHome::ReadFile(CAgentHome::SettingsFile()).find("# kept\n"));

    ASSERT_EQ(0, home.Admin({"setting", "remove", "--section", "FileSystemAgent", "DeleteFileJob"})) << home.AdminErr();
    EXPECT_EQ("", Setting("FileSystemAgent", "DeleteFileJob"));
    EXPECT_EQ("/data/a b/**", Setting("FileSystemAgent", "sSTUB_PRUNE_EXCEPTIONS"));
}

// Removing a setting that is not there fails (exit 1) and removes none of the others named.
TEST(AdminSetting, RemovingWhatIsNotThereFailsAndRemovesNothing)
{
    CServicesTestHome home;
    const std::string before = "[S]\nkept=1\n";
    CServicesTestHome::WriteFile(CAgentHome::SettingsFile(), before);
    // In the second case "kept" exists and comes before the missing name, so the command has to
    // check all names before it removes one. Both cases and the control below share one file and
    // depend on it staying unchanged.
    const std::vector<std::vector<std::string>> cases = {
        {"setting", "remove", "--section", "S", "nosuch"},
        {"setting", "remove", "--section", "S", "kept", "nosuch"},
    };
    for (const auto& arguments : cases)
    {
        SCOPED_TRACE(arguments.back());
        EXPECT_EQ(1, home.Admin(arguments));
        EXPECT_NE(std::string::npos, home.AdminErr().find("no setting [nosuch] in section [S]")) << home.AdminErr();
        EXPECT_EQ(before, CServicesTestHome::ReadFile(CAgentHome::SettingsFile()));
    }
    // The control: a setting that is there is removed.
    ASSERT_EQ(0, home.Admin({"setting", "remove", "--section", "S", "kept"})) << home.AdminErr();
    EXPECT_EQ("", Setting("S", "kept"));
}

struct RefusedCase
{
    // Becomes the suffix of the generated test name, so it must be unique in the table and hold
    // only characters googletest accepts there.
    const char* name;
    std::vector<std::string> arguments;
    const char* told;
};

// googletest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class AdminSettingRefuses : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(AdminSettingRefuses, WithExitTwoAndTheFileAsItWas)
{
    const RefusedCase& c = GetParam();
    CServicesTestHome home;
    const std::string before = "[FileSystemAgent]\nnKeep=1\n";
    CServicesTestHome::WriteFile(CAgentHome::SettingsFile(), before);
    EXPECT_EQ(2, home.Admin(c.arguments));
    EXPECT_NE(std::string::npos, home.AdminErr().find(c.told)) << home.AdminErr();
    EXPECT_EQ(before, CServicesTestHome::ReadFile(CAgentHome::SettingsFile()));
}

// Each row exits with 2, so there is no exit code column. The name is what stands before the
// equals sign, taken as it is: "=3" gives an empty name and "nKeep =2" gives "nKeep " with its
// blank, as the brackets in the messages show.
const RefusedCase kRefused[] = {
    {"NoSubCommand", {"setting"}, "setting needs set or remove"},
    {"NoSection", {"setting", "set", "nKeep=2"}, "skerro-admin: setting set needs --section\n"},
    {"NoValue", {"setting", "set", "--section", "FileSystemAgent"}, "skerro-admin: setting set needs <name>=<value>\n"},
    {"NoName", {"setting", "remove", "--section", "FileSystemAgent"}, "skerro-admin: setting remove needs <name>\n"},
    {"NotAnAssignment", {"setting", "set", "--section", "FileSystemAgent", "nKeep"}, "takes <name>=<value>, not [nKeep]"},
    // The second value is refused before the first is written.
    {"EmptyName", {"setting", "set", "--section", "FileSystemAgent", "nUseSQLiteDirchange=1", "=3"}, "invalid setting name []"},
    {"NameWithBlank", {"setting", "set", "--section", "FileSystemAgent", "nKeep =2"}, "invalid setting name [nKeep ]"},
    {"SectionWithBracket", {"setting", "set", "--section", "File]System", "nKeep=2"}, "invalid section name"},
    {"NameWithLineFeed", {"setting", "remove", "--section", "FileSystemAgent", "n\nKeep"}, "invalid setting name"},
    {"SectionTwice", {"setting", "remove", "--section", "FileSystemAgent", "nKeep", "--section", "HSM"},
     "option --section of setting remove is given twice"},
};

INSTANTIATE_TEST_SUITE_P(Admin, AdminSettingRefuses, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });
}  // namespace
