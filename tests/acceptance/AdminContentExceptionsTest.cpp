// skerro-admin keeps a subclient's content exceptions and filters as the scan reads them: a
// trailing "/" makes an entry match folders only, so a file named with it is refused on the
// command line; the entry with and without "/" are two rules; a command that changes nothing
// writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every path below the server folder of the agent home, with the inode and text of each regular
// file: the subclient fixtures and their history. A file rewritten (to a new name, then renamed)
// has a new inode even when its text is the same.
std::map<std::string, std::string> ServerState(const AcceptanceHome& home)
{
    std::map<std::string, std::string> state;
    for (const std::string& path : AcceptanceHome::TreePaths(home.Home() + "/Server"))
    {
        struct stat status;
        const bool file = ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        state[path] = file ? std::to_string(status.st_ino) + " " + CTempAgentHome::ReadFile(path) : "";
    }
    return state;
}

// The tree of the trial: docs/a.txt and b.txt.
void MakeTree(const AcceptanceHome& home)
{
    ASSERT_EQ(0, ::mkdir((home.Tree() + "/docs").c_str(), 0755));
    CTempAgentHome::WriteFile(home.Tree() + "/docs/a.txt", "one\n");
    CTempAgentHome::WriteFile(home.Tree() + "/b.txt", "two\n");
}

// "@T" in an argument stands for the case's tree.
std::vector<std::string> Expanded(const std::vector<std::string>& arguments, const AcceptanceHome& home)
{
    std::vector<std::string> out;
    for (std::string argument : arguments)
    {
        for (size_t at = argument.find("@T"); at != std::string::npos; at = argument.find("@T", at + home.Tree().size()))
            argument.replace(at, 2, home.Tree());
        out.push_back(argument);
    }
    return out;
}
}  // namespace

// The control: a full scan backs b.txt up, and leaves it out once an exception names it. A filter
// pattern ending in "/" leaves out folders only: the file it matches is backed up, and the warning
// of subclient add says so; without the "/" the pattern leaves the file out, unwarned.
TEST(AcceptanceAdminContentExceptions, AnExceptionNamingTheFileLeavesItOut)
{
    const struct
    {
        const char* name;
        std::vector<std::string> extra;
        bool bCollected;
        const char* warned = "";  // standard error of subclient add
    } cases[] = {
        {"no exception", {}, true},
        {"an exception naming the file", {"--exception", "@T/b.txt"}, false},
        {"a filter pattern with / at its end", {"--filter", "@T/b*.txt/"}, true,
         "skerro-admin: warning: filters entry [@T/b*.txt/] holds pattern characters: it leaves out every folder the "
         "pattern matches, and the folder named exactly so too; the \"/\" at its end limits it to folders: files it matches are backed up.\n"},
        {"a relative filter pattern with / at its end", {"--filter", "b*.txt/"}, true,
         "skerro-admin: warning: filters entry [b*.txt/] holds pattern characters: it leaves out every folder the "
         "pattern matches, and the folder named exactly so too; the \"/\" at its end limits it to folders: files it "
         "matches are backed up.\n"},
        // A plain pattern that names no real path is read as every pattern is: nothing to warn of.
        {"a filter pattern without / (control)", {"--filter", "@T/b*.txt"}, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        MakeTree(home);
        ASSERT_TRUE(home.DefineSubclient(Expanded(c.extra, home))) << home.Err();
        EXPECT_EQ(Expanded({c.warned}, home)[0], home.Err());
        ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
        const std::map<std::string, int> collected = home.CollectedPaths(1);
        EXPECT_EQ(1u, collected.count(home.Tree() + "/docs/a.txt")) << testing::PrintToString(collected);
        EXPECT_EQ(c.bCollected ? 1u : 0u, collected.count(home.Tree() + "/b.txt")) << testing::PrintToString(collected);
    }
}

// A file named with a trailing "/" in a list where "/" means folders only would match nothing (the
// scan would back the file up): the command line is refused and nothing is stored. A folder named
// so is taken as it is, and so is a file in a list that keeps no such rule.
TEST(AcceptanceAdminContentExceptions, AFileNamedWithTheFolderSlashIsRefused)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;  // after "subclient"; subclient 2:17 is defined, 2:18 is not
        int expected;
        const char* said;  // a part of standard error, or nothing
    } cases[] = {
        {"subclient add with an exception", {"add", "--client", "c1", "--app", "2:18", "--content", "@T", "--exception", "@T/b.txt/"},
         2, "contentExceptions entry [@T/b.txt/] names a file; write it without the trailing /"},
        {"subclient add with a filter", {"add", "--client", "c1", "--app", "2:18", "--content", "@T", "--filter", "@T/b.txt/"},
         2, "filters entry [@T/b.txt/] names a file; write it without the trailing /"},
        {"subclient add with a filter exception",
         {"add", "--client", "c1", "--app", "2:18", "--content", "@T", "--filter-exception", "@T/b.txt/"}, 2,
         "filterExceptions entry [@T/b.txt/] names a file; write it without the trailing /"},
        {"subclient edit adding an exception", {"edit", "--app", "2:17", "--add", "contentExceptions", "@T/b.txt/"}, 2,
         "contentExceptions entry [@T/b.txt/] names a file; write it without the trailing /"},
        {"subclient edit adding a filter", {"edit", "--app", "2:17", "--add", "filters", "@T/b.txt/"}, 2,
         "filters entry [@T/b.txt/] names a file; write it without the trailing /"},
        {"subclient edit adding a filter exception", {"edit", "--app", "2:17", "--add", "filterExceptions", "@T/b.txt/"}, 2,
         "filterExceptions entry [@T/b.txt/] names a file; write it without the trailing /"},
        {"subclient add with a file filter",
         {"add", "--client", "c1", "--app", "2:18", "--content", "@T", "--file-filter", "@T/b.txt/"}, 2,
         "fileFilters entry [@T/b.txt/] names a file; write it without the trailing /"},
        {"subclient edit adding a file filter", {"edit", "--app", "2:17", "--add", "fileFilters", "@T/b.txt/"}, 2,
         "fileFilters entry [@T/b.txt/] names a file; write it without the trailing /"},
        {"subclient edit adding a system filter", {"edit", "--app", "2:17", "--add", "systemFilters", "@T/b.txt/"}, 2,
         "systemFilters entry [@T/b.txt/] names a file; write it without the trailing /"},
        // The advice on a path not in canonical form names the form the command takes.
        {"a filter naming the file with two slashes", {"edit", "--app", "2:17", "--add", "filters", "@T/b.txt//"}, 2,
         "filters entry [@T/b.txt//] is not in canonical form, and names a file: write it as [@T/b.txt]\n"},
        {"a filter naming the file through .", {"add", "--client", "c1", "--app", "2:18", "--content", "@T", "--filter", "@T/./b.txt/"},
         2, "filters entry [@T/./b.txt/] is not in canonical form, and names a file: write it as [@T/b.txt]\n"},
        {"a filter naming a folder through . (control)", {"edit", "--app", "2:17", "--add", "filters", "@T/./docs/"}, 2,
         "filters entry [@T/./docs/] is not in canonical form: write it as [@T/docs/]\n"},
        {"an exception naming the file (control)", {"edit", "--app", "2:17", "--add", "contentExceptions", "@T/b.txt"}, 0, ""},
        {"a system filter naming the file (control)", {"edit", "--app", "2:17", "--add", "systemFilters", "@T/b.txt"}, 0, ""},
        {"an exception naming a folder with /", {"edit", "--app", "2:17", "--add", "contentExceptions", "@T/docs/"}, 0, ""},
        {"a filter naming nothing on this host with /", {"edit", "--app", "2:17", "--add", "filters", "@T/gone/"}, 0, ""},
        {"a file filter naming a folder with /", {"edit", "--app", "2:17", "--add", "fileFilters", "@T/docs/"}, 0, ""},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        MakeTree(home);
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::map<std::string, std::string> before = ServerState(home);
        std::vector<std::string> arguments = {"subclient"};
        for (const std::string& argument : Expanded(c.arguments, home))
            arguments.push_back(argument);

        EXPECT_EQ(c.expected, home.AdminOfCase(index, arguments)) << home.Out() << home.Err();
        if (c.expected == 0)
        {
            EXPECT_EQ("", home.Err());
            EXPECT_NE(before, ServerState(home));
            continue;
        }
        EXPECT_TRUE(Contains(home.Err(), Expanded({c.said}, home)[0])) << home.Err();
        EXPECT_EQ(before, ServerState(home)) << "a refused command stored something";
    }
}

// The scan of the trial after the refused edit still backs b.txt up, and after the edit written
// without "/" leaves it out.
TEST(AcceptanceAdminContentExceptions, TheCorrectedExceptionLeavesTheFileOut)
{
    AcceptanceHome home;
    MakeTree(home);
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    EXPECT_EQ(2, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "contentExceptions", home.Tree() + "/b.txt/"}));
    ASSERT_EQ(0, home.Admin({"subclient", "edit", "--app", "2:17", "--add", "contentExceptions", home.Tree() + "/b.txt"}))
        << home.Err();
    ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
    const std::map<std::string, int> collected = home.CollectedPaths(1);
    EXPECT_EQ(1u, collected.count(home.Tree() + "/docs/a.txt")) << testing::PrintToString(collected);
    EXPECT_EQ(0u, collected.count(home.Tree() + "/b.txt")) << testing::PrintToString(collected);
}

// An entry and the same entry with a trailing "/" are two rules: removing the one the list does
// not hold removes nothing and names the one it holds. The control removes the entry as held.
TEST(AcceptanceAdminContentExceptions, RemovingTheOtherFormOfAnEntryNamesTheOneHeld)
{
    const struct
    {
        const char* name;
        const char* held;
        const char* removed;
        int expected;
        const char* said;  // standard error, or stdout when expected is 0
    } cases[] = {
        {"the entry as held (control)", "@T/docs/", "@T/docs/", 0,
         "subclient 2:17 changed: removed [@T/docs/] from contentExceptions\n"},
        {"without the / of the held entry", "@T/docs/", "@T/docs", 1,
         "skerro-admin: [@T/docs] is not in contentExceptions; [@T/docs/] (folders only) is\n"},
        {"with a / the held entry has not", "@T/docs", "@T/docs/", 1,
         "skerro-admin: [@T/docs/] is not in contentExceptions; [@T/docs] (files and folders) is\n"},
        {"an entry held in no form", "@T/docs", "@T/other", 1, "skerro-admin: [@T/other] is not in contentExceptions\n"},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        MakeTree(home);
        ASSERT_TRUE(home.DefineSubclientOfCase(index, {"--exception", Expanded({c.held}, home)[0]})) << home.Err();
        const std::map<std::string, std::string> before = ServerState(home);

        EXPECT_EQ(c.expected, home.AdminOfCase(index, {"subclient", "edit", "--app", "2:17", "--remove", "contentExceptions",
                                                       Expanded({c.removed}, home)[0]}))
            << home.Err();
        EXPECT_EQ(Expanded({c.said}, home)[0], c.expected == 0 ? home.Out() : home.Err());
        if (c.expected != 0)
            EXPECT_EQ(before, ServerState(home)) << "a refused remove changed the subclient";
    }
}

// The list subclient add fills with --exception is named contentExceptions in subclient edit: the
// word of the option is refused and the list it meant is named.
TEST(AcceptanceAdminContentExceptions, TheWordOfTheOptionNamesTheListItMeant)
{
    const struct
    {
        const char* word;
        const char* said;
    } cases[] = {
        {"exception", "(the list subclient add fills with --exception is contentExceptions)"},
        {"exceptions", "(the list subclient add fills with --exception is contentExceptions)"},
        {"filter-exception", "(the list subclient add fills with --filter-exception is filterExceptions)"},
        {"filter", "(the list subclient add fills with --filter is filters)"},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const auto& c = cases[index];
        SCOPED_TRACE(c.word);
        AcceptanceHome home;
        MakeTree(home);
        ASSERT_TRUE(home.DefineSubclientOfCase(index, {"--exception", home.Tree() + "/docs/"})) << home.Err();
        for (const char* how : {"--remove", "--add"})
        {
            EXPECT_EQ(2, home.AdminOfCase(index, {"subclient", "edit", "--app", "2:17", how, c.word, home.Tree() + "/docs/"}));
            EXPECT_TRUE(Contains(home.Err(), std::string("unknown list [") + c.word + "] " + c.said)) << home.Err();
        }
    }
}

// A command that sets what the client or subclient holds already says so and writes nothing: no
// fixture is rewritten and the subclient's history keeps no new state. The same holds for an edit
// whose --add and --remove cancel out, and for a scripted failure the subclient answers already.
// Each control changes what is stored.
TEST(AcceptanceAdminContentExceptions, AChangeThatChangesNothingWritesNothing)
{
    const struct
    {
        const char* name;
        std::vector<std::string> first;  // run before, when not empty
        std::vector<std::string> arguments;
        const char* said;
        bool bWritten;
    } cases[] = {
        {"an entry added (control)", {}, {"subclient", "edit", "--app", "2:17", "--add", "contentExceptions", "@T/b.txt"},
         "subclient 2:17 changed: added [@T/b.txt] to contentExceptions\n", true},
        {"content held already", {}, {"subclient", "edit", "--app", "2:17", "--add", "content", "@T"},
         "subclient 2:17 unchanged: [@T] was in content already\n", false},
        {"an exception held already", {}, {"subclient", "edit", "--app", "2:17", "--add", "contentExceptions", "@T/docs/"},
         "subclient 2:17 unchanged: [@T/docs/] was in contentExceptions already\n", false},
        {"an entry added and removed", {},
         {"subclient", "edit", "--app", "2:17", "--add", "filters", "@T/b.txt", "--remove", "filters", "@T/b.txt"},
         "subclient 2:17 unchanged: --add and --remove of [@T/b.txt] in filters cancel out\n", false},
        {"an entry added and removed with a value set (control)", {},
         {"subclient", "edit", "--app", "2:17", "--add", "filters", "@T/b.txt", "--remove", "filters", "@T/b.txt", "--set",
          "name=docs"},
         "subclient 2:17 changed: --add and --remove of [@T/b.txt] in filters cancel out, set name=docs\n", true},
        {"a value set (control)", {}, {"subclient", "edit", "--app", "2:17", "--set", "name=docs"},
         "subclient 2:17 changed: set name=docs\n", true},
        {"a value set to what it is", {}, {"subclient", "edit", "--app", "2:17", "--set", "name=subclient17"},
         "subclient 2:17 unchanged: name was [subclient17] already\n", false},
        {"an option set (control)", {}, {"subclient", "option", "--app", "2:17", "trueUp=1"},
         "subclient 2:17 option: trueUp=1\n", true},
        {"an option set to what it is", {}, {"subclient", "option", "--app", "2:17", "indexingV2=true"},
         "subclient 2:17 unchanged: option indexingV2 was [true] already\n", false},
        {"a failure scripted (control)", {}, {"subclient", "fail", "--app", "2:17", "getAppType", "5"},
         "subclient 2:17: query getAppType answers status 5\n", true},
        {"a failure scripted with another status (control)", {"subclient", "fail", "--app", "2:17", "getAppType", "5"},
         {"subclient", "fail", "--app", "2:17", "getAppType", "6"}, "subclient 2:17: query getAppType answers status 6\n",
         true},
        {"a failure scripted already", {"subclient", "fail", "--app", "2:17", "getAppType", "5"},
         {"subclient", "fail", "--app", "2:17", "getAppType", "5"},
         "subclient 2:17 unchanged: query getAppType answers status 5 already\n", false},
        {"a failure removed (control)", {"subclient", "fail", "--app", "2:17", "getAppType", "5"},
         {"subclient", "fail", "--app", "2:17", "getAppType", "0"},
         "subclient 2:17: query getAppType answers again (its scripted failure is removed)\n", true},
        {"a failure removed that is not scripted", {}, {"subclient", "fail", "--app", "2:17", "getAppType", "0"},
         "subclient 2:17 unchanged: query getAppType has no scripted failure\n", false},
        {"a client value set (control)", {}, {"client", "set", "--name", "c1", "tidemarch=true"},
         "client c1: tidemarch=true\n", true},
        {"a client value set to what it is", {"client", "set", "--name", "c1", "tidemarch=true"},
         {"client", "set", "--name", "c1", "tidemarch=true", "hostName=c1"},
         "client c1 unchanged: tidemarch was [true] already, hostName was [c1] already\n", false},
        // A command that changes some values names those it changed, and the others as they were.
        {"one of two values set to what it is", {"subclient", "edit", "--app", "2:17", "--set", "options.dataStreams=3"},
         {"subclient", "edit", "--app", "2:17", "--set", "options.dataStreams=3", "--set", "options.unixCtime=false"},
         "subclient 2:17 changed: options.dataStreams was [3] already, set options.unixCtime=false\n", true},
        {"one of two options set to what it is", {}, {"subclient", "option", "--app", "2:17", "indexingV2=true", "trueUp=1"},
         "subclient 2:17 option: indexingV2 was [true] already, trueUp=1\n", true},
        {"one of two client values set to what it is", {}, {"client", "set", "--name", "c1", "hostName=c1", "tidemarch=true"},
         "client c1: hostName was [c1] already, tidemarch=true\n", true},
    };
    for (size_t index = 0; index < std::size(cases); ++index)
    {
        const auto& c = cases[index];
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        MakeTree(home);
        ASSERT_TRUE(home.DefineSubclientOfCase(index, {"--name", "subclient17", "--exception", home.Tree() + "/docs/"}))
            << home.Err();
        if (!c.first.empty())
            ASSERT_EQ(0, home.AdminOfCase(index, c.first)) << home.Err();
        const std::map<std::string, std::string> before = ServerState(home);

        EXPECT_EQ(0, home.AdminOfCase(index, Expanded(c.arguments, home))) << home.Err();
        EXPECT_EQ(Expanded({c.said}, home)[0], home.Out());
        EXPECT_EQ("", home.Err());
        EXPECT_EQ(c.bWritten, before != ServerState(home));
    }
}
