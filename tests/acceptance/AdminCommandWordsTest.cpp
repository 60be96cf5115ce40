// What skerro-admin says back: advice that names a value quotes it as a shell takes it, the
// help says what the agent home keeps in words a person knows, each stored change is told in one
// line, a refused value names the option and a refusal leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Each value a refusal's advice puts into a command is quoted so that the command, pasted into a
// shell, gets the value as it was given.
TEST(AcceptanceAdminCommandWords, AdviceQuotesTheValuesItNames)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineClient()) << home.Err();
    const std::string content = home.Base() + "/my data's";
    ASSERT_EQ(0, ::mkdir(content.c_str(), 0755));
    CTempAgentHome::WriteFile(content + "/f.txt", "x\n");
    ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", content})) << home.Err();
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string said;
    } cases[] = {
        {"task set --path", {"task", "set", "--job", "6", "--path", "a\"b $c"}, 2, "(write \"$PWD\"/'a\"b $c' for one here)"},
        {"adhoc-query add --item", {"adhoc-query", "add", "--query", "q", "--item", "my file"}, 2,
         "(write \"$PWD\"/'my file' for one here)"},
        {"snapshot take of a file within content", {"snapshot", "take", "--job", "7001", "--source", content + "/f.txt"}, 1,
         "skerro-admin snapshot take --job 7001 --source '" + home.Base() + "/my data'\\''s'."},
        {"setting set with a blank value", {"setting", "set", "--section", "My Section", "nValue= "}, 2,
         "skerro-admin setting remove --section 'My Section' nValue"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.exitCode, home.Admin(c.arguments)) << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.said)) << home.Err();
    }
}

// The help names what the agent home's Server folder keeps as a person knows it, not by the
// word of the code.
TEST(AcceptanceAdminCommandWords, TheHelpSaysWhatTheServerFolderKeeps)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {{"--help", {"--help"}, 0}, {"no command", {}, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        EXPECT_EQ(c.exitCode, home.Admin(c.arguments)) << home.Err();
        const std::string said = home.Out() + home.Err();
        EXPECT_TRUE(Contains(said, "What a management server and a job manager would hold (clients, subclients, the\n"
                                   "options of jobs) is kept in " + home.Home() + "/Server"))
            << said;
        EXPECT_FALSE(Contains(said, "ixture")) << said;
    }
}

// index capture records what is there and leaves out a content path that is not, as a scan
// does, naming it; the count is said as a person says it.
TEST(AcceptanceAdminCommandWords, IndexCaptureLeavesOutAMissingContentPath)
{
    const struct
    {
        const char* name;
        bool bMissing;       // a content path that does not exist is added
        const char* count;   // what stdout says
    } cases[] = {
        {"every content path there", false, "recorded 1 item of subclient 2:17 in "},
        {"one content path missing", true, "recorded 1 item of subclient 2:17 in "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        CTempAgentHome::WriteFile(home.Tree() + "/one.txt", "x\n");
        const std::string missing = home.Base() + "/not there/x";
        std::vector<std::string> add = {"subclient", "add", "--client", "c1", "--app", "2:17", "--content", home.Tree() + "/one.txt"};
        if (c.bMissing)
            add.insert(add.end(), {"--content", missing});
        ASSERT_EQ(0, home.Admin(add)) << home.Err();
        EXPECT_EQ(0, home.Admin({"index", "capture", "--app", "2:17"})) << home.Err();
        EXPECT_TRUE(Contains(home.Out(), c.count)) << home.Out();
        EXPECT_EQ(c.bMissing, Contains(home.Err(), "skerro-admin: warning: content path [" + missing +
                                                       "] does not exist on this host; the index list leaves it out"))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "lstat")) << home.Err();
        EXPECT_TRUE(Exists(home.Home() + "/Server/index/2_17.lst"));
    }
}

// previous-snapshot answers about content paths only: another path is refused as a command-line
// mistake that names the content paths, and nothing is written.
TEST(AcceptanceAdminCommandWords, PreviousSnapshotRefusesAPathThatIsNotContent)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const std::string other = home.Base() + "/elsewhere";
    EXPECT_EQ(2, home.Admin({"previous-snapshot", "--job", "8002", "--snapshot-job", "8001", "--path", other})) << home.Err();
    EXPECT_TRUE(Contains(home.Err(), "--path [" + other + "] is not a content path of a subclient (the content paths: " +
                                         home.Tree() + ")"))
        << home.Err();
    EXPECT_FALSE(Exists(home.Home() + "/Jobs/8002"));
}

// A command that stores something a later job needs warns when what the job reads with it is
// not there; with it there, nothing is said.
TEST(AcceptanceAdminCommandWords, AVmMountDocumentOfAnUnknownPolicyIsWarnedAbout)
{
    const struct
    {
        const char* name;
        bool bPolicyDefined;
    } cases[] = {{"policy 99 defined (control)", true}, {"no policy 99", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (c.bPolicyDefined)
            ASSERT_EQ(0, home.Admin({"policy", "set", "--id", "99"})) << home.Err();
        const std::string document = home.Base() + "/vm.xml";
        EXPECT_EQ(0, home.Admin({"vm-mount", "write", "--file", document, "--policy", "99", "--vm-name", "vm1", "--vm-guid",
                                 "0a1b2c3d-4e5f-6789-abcd-ef0123456789", "--disk", "/=" + home.Tree()}))
            << home.Err();
        EXPECT_TRUE(Exists(document));
        EXPECT_EQ(!c.bPolicyDefined, Contains(home.Err(), "skerro-admin: warning: the management server knows no policy 99, "))
            << home.Err();
        EXPECT_EQ(!c.bPolicyDefined, Contains(home.Err(), "skerro-admin policy set --id 99")) << home.Err();
    }
}

// subclient edit says in one line what it stored, as subclient add and option do.
TEST(AcceptanceAdminCommandWords, SubclientEditSaysWhatItStored)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const std::string more = home.Base() + "/more";
    ASSERT_EQ(0, ::mkdir(more.c_str(), 0755));
    EXPECT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "content", more, "--remove", "content", home.Tree()}))
        << home.Err();
    EXPECT_EQ("subclient 2:17 changed: added [" + more + "] to content, removed [" + home.Tree() + "] from content\n", home.Out());
    // An entry the list holds already, or one given twice, is kept once and not said to be added.
    EXPECT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "content", more, "--add", "content", home.Tree(),
                             "--add", "content", home.Tree()}))
        << home.Err();
    EXPECT_EQ("subclient 2:17 changed: [" + more + "] was in content already, added [" + home.Tree() + "] to content, [" +
                  home.Tree() + "] was in content already\n",
              home.Out());
}

// A refused value is named by the option it was given with, in words a person reads.
TEST(AcceptanceAdminCommandWords, ARefusedValueIsSaidInPlainWords)
{
    const struct
    {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{"client", "add", "--name", "c2", "--host", ""}, "skerro-admin: --host takes a host name (not empty"},
        {{"adhoc-query", "add", "--query", "q", "--fail", "abc"},
         "--fail of adhoc-query add takes an error code, a whole number from 1 to 4294967295, not [abc]"},
        {{"index-server", "role", "--name", "r", "--fail", "bogus"},
         "--fail of a role takes collectionName, startBackup, nodeList, init or none, not [bogus]"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        EXPECT_EQ(2, home.Admin(c.arguments)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.said)) << home.Err();
    }
}

// A command refused before it stored anything leaves the agent home as it was: no log either.
TEST(AcceptanceAdminCommandWords, ARefusedCommandMakesNoLog)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"rules set of a missing file", {"rules", "set", "--file", "/nonexistent/rules.xml"}},
        {"task set of a missing directive", {"task", "set", "--job", "6", "--directive", "/nonexistent/directive"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_FALSE(Exists(home.Home() + "/Log"));
        EXPECT_EQ(1, home.Admin(c.arguments)) << home.Err();
        EXPECT_FALSE(Exists(home.Home() + "/Log")) << home.Err();
    }
}
}  // namespace
