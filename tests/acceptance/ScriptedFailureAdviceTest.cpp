// A query of the management server that a scripted failure makes answer a status (skerro-admin
// subclient|client|server fail) fails the scan phase; the advice names the command that removes
// the failure, not the step the failure only looks like (defining a subclient that is defined),
// and that command lets the phase run again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/CTempAgentHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(AcceptanceScriptedFailureAdvice, TheAdviceRemovesTheScriptedFailure)
{
    struct Case
    {
        std::vector<std::string> fail;  // skerro-admin arguments; the status follows
        int exitCode;                   // of the failed phase
        const char* said;               // a line of standard error besides the advice ("" none)
    };
    const Case cases[] = {
        // The subclient is defined: its configuration is refused with the status scripted.
        {{"subclient", "fail", "--app", "2:17", "getAppType"},
         1,
         "  cause: The configuration of application [2:17] cannot be read (the management server answers status 5)\n"},
        {{"subclient", "fail", "--app", "2:17", "getApplicationId"},
         1,
         "  cause: The configuration of application [2:17] cannot be read (the management server answers status 5)\n"},
        {{"subclient", "fail", "--app", "2:17", "load"}, 4, "Sub-client configuration load failed, AppId=2:17\n"},
        {{"client", "fail", "--name", "c1", "getClientProperties"}, 4, "getClientProperties failed\n"},
        {{"server", "fail", "GetServerName"}, 1, "skerro: failed: Cannot get the management server's name\n"},
    };
    for (const Case& c : cases)
    {
        std::string command = "skerro-admin";
        for (const std::string& argument : c.fail)
            command += " " + argument;
        SCOPED_TRACE(command);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/a", "a\n");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        std::vector<std::string> failure = c.fail;
        failure.push_back("5");
        ASSERT_EQ(0, home.Admin(failure)) << home.Err();

        EXPECT_EQ(c.exitCode, home.Scan(5, 1)) << home.Err();
        const std::string err = home.Err();
        EXPECT_TRUE(Contains(err, c.said)) << err;
        EXPECT_TRUE(Contains(err, "  what to do: Remove the scripted failure: " + command + " 0, then run the job again.\n"))
            << err;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(err, "what to do:")) << err;
        EXPECT_FALSE(Contains(err, "Define the subclient")) << err;

        // The command the advice names is the remedy: the next job runs.
        std::vector<std::string> removal = c.fail;
        removal.push_back("0");
        ASSERT_EQ(0, home.Admin(removal)) << home.Err();
        EXPECT_EQ(0, home.Scan(6, 1)) << home.Err();
    }
}

// A scripted failure does not take the place of advice the causes give themselves: a job of a
// subclient that is not defined is told to define it, whatever failure the server has scripted.
TEST(AcceptanceScriptedFailureAdvice, ASubclientThatIsNotDefinedIsStillToBeDefined)
{
    AcceptanceHome home;
    CTempAgentHome::WriteFile(home.Tree() + "/a", "a\n");
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"server", "fail", "getMiscOption", "7"})) << home.Err();

    EXPECT_EQ(1, home.Scan(5, 1, {"-a", "2:18"})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "  what to do: Define the subclient first: skerro-admin subclient add --client c1 --app 2:18"))
        << home.Err();
    EXPECT_FALSE(Contains(home.Err(), "scripted failure")) << home.Err();
}
