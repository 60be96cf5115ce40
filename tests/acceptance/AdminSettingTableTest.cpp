// skerro-admin setting set stores only the settings the agent reads, in the form their reader
// takes: a misspelt setting or section, or a value out of its setting's range, is a mistake (exit
// 2, nothing stored) that names what is known, instead of a setting the next scan quietly leaves
// out. --unlisted stores a setting no reader of the agent reads, on purpose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AcceptanceAdminSettingTable, ASettingTheAgentDoesNotReadAsGivenIsRefused)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    const std::string file = home.Home() + "/settings.ini";
    const struct
    {
        const char* name;
        std::vector<std::string> words;  // after "setting set"
        const char* said;                // the start of standard error's first line
        const char* known;               // a setting or section the refusal names among the known
    } refused[] = {
        {"a misspelt setting", {"--section", "FileSystemAgent", "nUseSQLiteDirchang=1"},
         "skerro-admin: unknown setting [nUseSQLiteDirchang] of section [FileSystemAgent]; known: ", " nUseSQLiteDirchange "},
        {"a misspelt section", {"--section", "FileSytemAgent", "nUseSQLiteDirchange=1"},
         "skerro-admin: unknown section [FileSytemAgent] of the agent settings; known: ", " FileSystemAgent "},
        {"a flag out of range", {"--section", "FileSystemAgent", "nUseSQLiteDirchange=2"},
         "skerro-admin: setting [nUseSQLiteDirchange] of section [FileSystemAgent] takes 0 or 1, not [2]", ""},
        {"a count out of range", {"--section", "FileSystemAgent", "MaxScanRetries=-1"},
         "skerro-admin: setting [MaxScanRetries] of section [FileSystemAgent] takes a number from 0 to 2147483647", ""},
        {"a yes/no setting given a number", {"--section", "FileSystemAgent", "HLINK=1"},
         "skerro-admin: setting [HLINK] of section [FileSystemAgent] takes yes or no (its first letter Y or N), not [1]", ""},
        {"a text of another case", {"--section", "FileSystemAgent", "sBlockLevelEnableEmptyMountBackup=TRUE"},
         "skerro-admin: setting [sBlockLevelEnableEmptyMountBackup] of section [FileSystemAgent] takes one of true, "
         "false (as written), not [TRUE]", ""},
        {"one good setting and one misspelt", {"--section", "FileSystemAgent", "DeleteFileJob=1", "nUseSQLiteDirchang=1"},
         "skerro-admin: unknown setting [nUseSQLiteDirchang]", ""},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = {"setting", "set"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(2, home.Admin(arguments)) << home.Err();
        EXPECT_EQ(0u, home.Err().find(c.said)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.known)) << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(file)) << CTempAgentHome::ReadFile(file);
    }
    // Taken: each kind as its reader reads it, a section in another case, a client's section, an
    // application's setting, a setting the tests set for themselves, and an unknown one on purpose.
    const std::vector<std::vector<std::string>> taken = {
        {"--section", "FileSystemAgent", "nUseSQLiteDirchange=1", "MaxScanRetries=0x10", "HLINK=Yes"},
        {"--section", "filesystemagent", "sBlockLevelEnableEmptyMountBackup=true", "LimitStubCollect_17=5"},
        {"--section", "Machines/host1", "sVCS_SUPPORT=Y", "sVCS_DisableProcessing=pm"},
        {"--section", "HSM", "sStopAtStepForTest=stub-after-copy"},
        {"--section", "OtherAgent", "--unlisted", "nSomething=2"},
    };
    for (const std::vector<std::string>& words : taken)
    {
        SCOPED_TRACE(words[1] + " " + words.back());
        std::vector<std::string> arguments = {"setting", "set"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        EXPECT_EQ(0, home.Admin(arguments)) << home.Err();
        EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(file), words.back())) << CTempAgentHome::ReadFile(file);
    }
}
}  // namespace
