// What the programs say about a value a person gave them: advice that prints a command quotes a
// value of blanks as a shell needs it, a value a command cannot use is refused as the others of
// its kind are, and an ad-hoc job's missing path is named as the job's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A single-node index backup of the role "System Default": each step of its setting-up left out
// is advised by a command that runs as pasted.
TEST(AcceptanceAdminAdviceWords, TheIndexBackupAdviceQuotesTheRoleAndNamesWhatIsMissing)
{
    AcceptanceHome home;
    // No content: the job backs up "System Default" alone.
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17"})) << home.Err();
    ASSERT_EQ(0, home.Admin({"index-server", "set", "--url", "http://idx:8983/solr"})) << home.Err();
    const struct
    {
        std::vector<std::string> before;  // skerro-admin arguments run before the job (empty: none)
        const char* said;
    } cases[] = {
        {{}, "\n  what to do: Add the role to the index server: skerro-admin index-server role --name 'System Default', then"},
        {{"index-server", "role", "--name", "System Default"},
         "Role [System Default] has no node or collection on the index server; there is nothing to back up\n"
         "  what to do: Add a collection of a node to the role: skerro-admin index-server collection --role 'System Default' "
         "--node <node> --name <collection> --folder <folder>, then run the job again.\n"},
    };
    long long job = 8301;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.said);
        if (!c.before.empty())
            ASSERT_EQ(0, home.Admin(c.before)) << home.Err();
        EXPECT_EQ(4, home.Scan(job++, 1, {"-pkg", "Solr"})) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.said)) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "work threads")) << home.Err();
    }
}

// An ad-hoc job whose only path is missing fails; task set says so, and the job's advice names
// the path that is missing.
TEST(AcceptanceAdminAdviceWords, AnAdHocJobWithoutItsPathSaysThePathIsMissing)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const std::string missing = home.Base() + "/no pe";
    ASSERT_EQ(0, home.Admin({"task", "set", "--job", "2002", "--path", missing})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "fails when none of its paths is there")) << home.Err();
    EXPECT_EQ(4, home.Scan(2002, 1, {"-adhoc"})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "what to do: The path '" + missing + "' that job 2002 names does not exist: make it exist, "
                                     "or name the paths of the ad-hoc job anew"))
        << home.Err();
}

// A value no command can use is refused as its kind is elsewhere: exit 1 for a subclient that is
// not defined, exit 2 for an empty host name; nothing is stored.
TEST(AcceptanceAdminAdviceWords, AValueNoCommandUsesIsRefused)
{
    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        const char* said;
        const char* notMade;  // below the agent home
    } cases[] = {
        {{"archive-manager", "job", "--job", "1", "--app", "2:99", "--archive-file", "5:1:100"}, 1, "no subclient 2:99",
         "/Server/archivemanager.json"},
        {{"client", "add", "--name", "c2", "--host", ""}, 2, "a host name (not empty", "/Server/clients/c2.json"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        EXPECT_EQ(c.exitCode, home.Admin(c.arguments)) << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.said)) << home.Err();
        EXPECT_NE(0, ::access((home.Home() + c.notMade).c_str(), F_OK));
    }
}
}  // namespace
