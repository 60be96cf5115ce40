// The commands that script a failed query, set a value or a miscellaneous option say what they
// stored, as every other command that stores something does, on standard output, once it is stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct SStoredCase
{
    const char* name;
    std::vector<std::string> before;  // a command run first (empty: none)
    std::vector<std::string> arguments;
    const char* said;     // all of standard output
    const char* file;     // the fixture below the agent home that holds it
    const char* stored;   // a text of that fixture after the command
    const char* removed;  // a text no longer in it (empty: none)
};
}  // namespace

TEST(AcceptanceAdminStoredWords, FailAndMiscOptionSayWhatTheyStored)
{
    const SStoredCase cases[] = {
        {"client fail", {}, {"client", "fail", "--name", "c1", "bogusquery"}, "client c1: query bogusquery answers status 1\n",
         "/Server/clients/c1.json", "\"bogusquery\": \"1\"", ""},
        {"subclient fail with a status", {}, {"subclient", "fail", "--app", "2:17", "load", "5"},
         "subclient 2:17: query load answers status 5\n", "/Server/subclients/2_17.json", "\"load\": \"5\"", ""},
        {"server fail", {}, {"server", "fail", "bogus"}, "server: query bogus answers status 1\n", "/Server/server.json",
         "\"bogus\": \"1\"", ""},
        {"server fail 0 removes it", {"server", "fail", "getMiscOption", "7"}, {"server", "fail", "getMiscOption", "0"},
         "server: query getMiscOption answers again (its scripted failure is removed)\n", "/Server/server.json", "{",
         "getMiscOption"},
        {"misc-option set", {}, {"misc-option", "set", "--option", "5", "--value1", "-3"},
         "misc option 5: value1 -3, value2 0, text []\n", "/Server/server.json", "\"value1\": \"-3\"", ""},
    };
    for (const SStoredCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (!c.before.empty())
            ASSERT_EQ(0, home.Admin(c.before)) << home.Err();
        EXPECT_EQ(0, home.Admin(c.arguments)) << home.Err();
        EXPECT_EQ(c.said, home.Out());
        EXPECT_EQ("", home.Err());
        const std::string fixture = CTempAgentHome::ReadFile(home.Home() + c.file);
        EXPECT_TRUE(Contains(fixture, c.stored)) << fixture;
        if (c.removed[0] != '\0')
            EXPECT_FALSE(Contains(fixture, c.removed)) << fixture;
    }
}

TEST(AcceptanceAdminStoredWords, SetCommandsSayWhatTheyStored)
{
    const SStoredCase cases[] = {
        {"client set", {}, {"client", "set", "--name", "c1", "hostName=foo"}, "client c1: hostName=foo\n",
         "/Server/clients/c1.json", "\"hostName\": \"foo\"", ""},
        {"client set of two values", {}, {"client", "set", "--name", "c1", "hostName=foo", "realmset=3"},
         "client c1: hostName=foo, realmset=3\n", "/Server/clients/c1.json", "\"realmset\": \"3\"", ""},
        {"subclient option", {}, {"subclient", "option", "--app", "2:17", "unixCtime=false"},
         "subclient 2:17 option: unixCtime=false\n", "/Server/subclients/2_17.json", "\"unixCtime\": \"false\"", ""},
        {"server set", {}, {"server", "set", "name=hub1"}, "server: name=hub1\n", "/Server/server.json",
         "\"name\": \"hub1\"", ""},
        {"server job-types", {}, {"server", "job-types", "2", "5"},
         "server: job types that may clean up job results: 2 5\n", "/Server/server.json", "\"cleanupJobTypes\"", ""},
    };
    for (const SStoredCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        EXPECT_EQ(0, home.Admin(c.arguments)) << home.Err();
        EXPECT_EQ(c.said, home.Out());
        EXPECT_EQ("", home.Err());
        const std::string fixture = CTempAgentHome::ReadFile(home.Home() + c.file);
        EXPECT_TRUE(Contains(fixture, c.stored)) << fixture;
    }
}

// A secret value (a key naming a password) is stored as given, for the job that reads it, but no
// command prints it back: set, set again and show say "<hidden>" in its place. The user name set
// beside it is printed (the control).
TEST(AcceptanceAdminStoredWords, ASecretValueIsNeverPrintedBack)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* said;  // a part of standard output
    } cases[] = {
        {"client set", {"client", "set", "--name", "c1", "properties.openVMSUserPassword=s3cret", "properties.openVMSUserName=vmsuser"},
         "client c1: properties.openVMSUserPassword=<hidden>, properties.openVMSUserName=vmsuser\n"},
        {"client set to what it is", {"client", "set", "--name", "c1", "properties.openVMSUserPassword=s3cret"},
         "client c1 unchanged: properties.openVMSUserPassword was [<hidden>] already\n"},
        {"show client", {"show", "client", "c1"}, "\"openVMSUserPassword\": \"<hidden>\""},
        {"show client (control)", {"show", "client", "c1"}, "\"openVMSUserName\": \"vmsuser\""},
    };
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, home.Admin(c.arguments)) << home.Err();
        EXPECT_TRUE(Contains(home.Out(), c.said)) << home.Out();
        EXPECT_FALSE(Contains(home.Out() + home.Err(), "s3cret")) << home.Out() << home.Err();
    }
    EXPECT_TRUE(Contains(CTempAgentHome::ReadFile(home.Home() + "/Server/clients/c1.json"), "\"openVMSUserPassword\": \"s3cret\""));
}
