// Every program answers -h, --help and help (as its only argument) with its usage, which names its
// exit codes, on standard output and exit code 0; skerro without any argument prints its usage on standard error and exits
// 2, the code of a command-line mistake.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "Base/CProgramVersion.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ProgramCase
{
    const char* path;
    const char* usageNames;  // how its usage names the program
};

const ProgramCase kPrograms[] = {
    {SKERRO_PRODUCT_PROGRAM, "Usage: skerro "},
    {SKERRO_TEST_HOST_PROGRAM, "Usage: skerro-test "},
    {SKERRO_ADMIN_PROGRAM, "skerro-admin"},
    {SKERRO_HSM_TOOL_PROGRAM, "usage: skerro-hsm "},
    {SKERRO_BLKBITMAP_PROGRAM, "usage: skerro-blkbitmap "},
    {SKERRO_PROXY_CLIENT_PROGRAM, "usage: skerro-proxyclient "},
};
} // namespace

TEST(AcceptanceProgramHelp, EveryProgramPrintsItsUsageForEachHelpSpelling)
{
    CTempAgentHome home("programhelp");
    for (const ProgramCase& program : kPrograms)
        for (const char* argument : {"-h", "--help", "help"})
        {
            std::string out, err;
            const int code = RunProgram({program.path, argument}, out, err);
            const std::string what = std::string(program.path) + " " + argument;
            EXPECT_EQ(0, code) << what << "\n" << err;
            EXPECT_TRUE(Contains(out, program.usageNames)) << what << "\n" << out;
            // Each names its exit codes.
            std::string lower = out;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(Contains(lower, "exit codes:")) << what << "\n" << out;
            EXPECT_EQ("", err) << what;
        }
}

// Every program answers --version with its name and the one version of the agent, without an
// agent home.
TEST(AcceptanceProgramHelp, EveryProgramAnswersVersion)
{
    CTempAgentHome home("programhelp", "home");
    const std::pair<const char*, const char*> programs[] = {
        {SKERRO_PRODUCT_PROGRAM, "skerro"},        {SKERRO_TEST_HOST_PROGRAM, "skerro-test"},
        {SKERRO_ADMIN_PROGRAM, "skerro-admin"},    {SKERRO_HSM_TOOL_PROGRAM, "skerro-hsm"},
        {SKERRO_BLKBITMAP_PROGRAM, "skerro-blkbitmap"}, {SKERRO_PROXY_CLIENT_PROGRAM, "skerro-proxyclient"},
    };
    for (const auto& program : programs)
    {
        SCOPED_TRACE(program.first);
        std::string out, err;
        EXPECT_EQ(0, RunProgram({program.first, "--version"}, out, err)) << err;
        EXPECT_EQ(std::string(program.second) + " " + CProgramVersion::Number() + "\n", out);
        EXPECT_EQ("", err);
    }
    EXPECT_FALSE(CTempAgentHome::Exists(home.Home())) << "--version made the agent home";
}

TEST(AcceptanceProgramHelp, BareSkerroPrintsItsUsageOnStandardErrorAsAMistake)
{
    CTempAgentHome home("programhelp");
    std::string out, err;
    EXPECT_EQ(2, RunProgram({SKERRO_PRODUCT_PROGRAM}, out, err));
    EXPECT_EQ("", out);
    EXPECT_TRUE(Contains(err, "Usage: skerro ")) << err;
    EXPECT_TRUE(Contains(err, "Exit codes:")) << err;
    EXPECT_FALSE(Contains(err, "-f is missing")) << err;
}

// The job-kind switches are listed by what they select, each with an example line.
TEST(AcceptanceProgramHelp, SkerroHelpExplainsTheJobKindSwitches)
{
    CTempAgentHome home("programhelp");
    std::string out, err;
    ASSERT_EQ(0, RunProgram({SKERRO_PRODUCT_PROGRAM, "--help"}, out, err)) << err;
    for (const char* text : {"  -snap ", "  -snaptape ", "  -dc ", "  -dcs ", "  -BlockLevel ", "  -attrEx <flags> ",
                             "-snap -BlockLevel -attrEx 16", "-snaptape -attrEx 16", "-snaptape -dcs", "-snap -dc ",
                             "Exit codes:", "  128+N"})
        EXPECT_TRUE(Contains(out, text)) << text << "\n" << out;
}

// The job kinds the scan refuses here are said to be refused, the options that ask for them first.
TEST(AcceptanceProgramHelp, SkerroHelpSaysWhichJobKindsAreRefused)
{
    CTempAgentHome home("programhelp");
    std::string out, err;
    ASSERT_EQ(0, RunProgram({SKERRO_PRODUCT_PROGRAM, "--help"}, out, err)) << err;
    for (const char* text : {"  -synthFull                  with -stub: synthetic-full archiving scan, not available on this\n"
                             "                              platform (refused)",
                             "  -rpId <id> -rpJId <id>      together: replication pair's scan, not available on this platform\n"
                             "                              (refused)",
                             "Refused as well, whatever the switches: the scan of a dedicated backup set or of a file-sync\n"
                             "client, and a SnapDiff catalog when the agent setting sEnableV1ScanForSnapDiff asks for its\n"
                             "version 1 scan.\n"})
        EXPECT_TRUE(Contains(out, text)) << text << "\n" << out;
    // Listed once: not again among the other switches by name.
    EXPECT_EQ(out.find("-rpJId <id>"), out.rfind("-rpJId <id>")) << out;
}
