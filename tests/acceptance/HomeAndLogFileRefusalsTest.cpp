// What the programs say, and leave behind, when the log file's path was left out, when SKERRO_HOME
// names a symbolic link to a home, and when the home belongs to another account than the user's.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"
#include "support/CTempAgentHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::vector<std::string> kJob = {"-j", "1", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "1"};

std::vector<std::string> With(std::vector<std::string> first, const std::vector<std::string>& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}
}  // namespace

// A host option whose value was left out is refused with the option named, and the run makes
// nothing: no file named after the next option in the working folder, no log, no journal. A
// mistake of the job's own line makes nothing either, not even the log at the path --log-file gave.
TEST(AcceptanceLogFileUsage, AValueLeftOutOrAMistakeMakesNoLogFile)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    const std::string work = home.Base() + "/work";
    ASSERT_EQ(0, ::mkdir(work.c_str(), 0755));
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* said;  // the first line of standard error
    } cases[] = {
        {"--log-file before -vm", With({"--log-file", "-vm", "Instance001"}, kJob),
         "skerro: --log-file needs a path, not [-vm] (see --help)\n"},
        {"--log-file before --log-level", With({"--log-file", "--log-level", "3", "-vm", "Instance001"}, kJob),
         "skerro: --log-file needs a path, not [--log-level] (see --help)\n"},
        {"--log-file before a job option of two dashes", With({"-vm", "Instance001", "--log-file", "--snapRefTime", "1000"}, kJob),
         "skerro: --log-file needs a path, not [--snapRefTime] (see --help)\n"},
        {"--log-level before --log-file", With({"--log-level", "--log-file", "run.log", "-vm", "Instance001"}, kJob),
         "skerro: --log-level needs a value, not [--log-file] (see --help)\n"},
        {"--log-file of a virtual-server scan before -directive",
         {"--virtual-server", "-vm", "Instance001", "-cn", "c1", "-a", "2:17", "-j", "3", "-t", "1", "--log-file", "-directive",
          "paths", "-prefix", "p"},
         "skerro: --log-file needs a path, not [-directive] (see --help)\n"},
        {"a job line without -vm", With({"--log-file", "run.log"}, kJob), "skerro: -vm is missing: it takes the agent instance"},
        {"a job line naming no defined client",
         {"--log-file", "run.log", "-vm", "Instance001", "-j", "1", "-jt", "token", "-cn", "c9", "-a", "2:17", "-f", "1"},
         "skerro: -cn names no defined client: [c9]"},
    };
    char previous[PATH_MAX];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof(previous)));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::set<std::string> before = AcceptanceHome::TreePaths(home.Home());
        ASSERT_EQ(0, ::chdir(work.c_str()));
        const int code = home.Skerro(c.arguments);
        ASSERT_EQ(0, ::chdir(previous));
        EXPECT_EQ(2, code) << home.Err();
        EXPECT_EQ(0u, home.Err().find(c.said)) << home.Err();
        EXPECT_EQ(std::set<std::string>{work}, AcceptanceHome::TreePaths(work)) << "the mistake made a file in the working folder";
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Log")) << "the mistake made the log";
        EXPECT_EQ(before, AcceptanceHome::TreePaths(home.Home())) << "the mistake wrote in the agent home";
    }
    // The control: a good line with the same --log-file makes its log there.
    ASSERT_EQ(0, ::chdir(work.c_str()));
    const int code = home.Skerro({"--log-file", "run.log", "-vm", "Instance001", "-j", "2", "-jt", "token", "-cn", "c1", "-a",
                                  "2:17", "-f", "1"});
    ASSERT_EQ(0, ::chdir(previous));
    EXPECT_EQ(0, code) << home.Err();
    EXPECT_TRUE(CTempAgentHome::Exists(work + "/run.log"));
}

// SKERRO_HOME naming a link to a home is refused by one check, for a read as for a write and by
// skerro as by skerro-admin, in the words of the other refused homes, naming the folder the link
// leads to; nothing is read through it or made in it.
TEST(AcceptanceHomeLink, ALinkInPlaceOfTheHomeIsRefusedNamingItsRealPath)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.DefineSubclient()) << home.Err();
    char* resolved = ::realpath(home.Home().c_str(), nullptr);
    ASSERT_NE(nullptr, resolved);
    const std::string real = resolved;
    ::free(resolved);
    const std::string link = home.Base() + "/lh";
    ASSERT_EQ(0, ::symlink(home.Home().c_str(), link.c_str()));
    const std::set<std::string> before = AcceptanceHome::TreePaths(home.Home());
    CScopedVariable variable("SKERRO_HOME");
    variable.Set(link);
    const std::string said = "gent home [" + link + "] is a symbolic link; set SKERRO_HOME to " + real + ":";
    const struct
    {
        const char* name;
        std::vector<std::string> argv;
    } cases[] = {
        {"skerro-admin list", {SKERRO_ADMIN_PROGRAM, "list"}},
        {"skerro-admin show client", {SKERRO_ADMIN_PROGRAM, "show", "client", "c1"}},
        {"skerro-admin client add", {SKERRO_ADMIN_PROGRAM, "client", "add", "--name", "c2"}},
        {"skerro", With({SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001"}, kJob)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string out, err;
        EXPECT_EQ(1, RunProgram(c.argv, out, err)) << out << err;
        EXPECT_TRUE(Contains(err, said)) << err;
        EXPECT_FALSE(Contains(out, "client c1") || Contains(out, "\"c1\"")) << "read through the link: " << out;
        EXPECT_FALSE(Contains(err, "job 1")) << err;
        EXPECT_EQ(before, AcceptanceHome::TreePaths(home.Home())) << "something was made through the link";
    }
}

// An unprivileged user whose command fails on an agent home, or a folder in it, that belongs to
// another account is told whose it is: to run as that account or use a home of its own, never to
// open that account's folders. In the user's own home, the folder to open is named.
TEST(AcceptanceHomeOfAnotherAccount, TheUserIsToldWhoseHomeItIs)
{
    const struct
    {
        const char* name;
        const char* folder;  // below the home ("" the home itself): given to root, mode 0750
        bool bClosed;        // else the folder stays the user's, closed to everyone (mode 0)
        std::vector<std::string> arguments;
        const char* todo;  // "<home>" for the agent home
    } cases[] = {
        {"root's home, list", "", true, {"list"},
         "  what to do: The agent home <home> belongs to root; run as root, or set SKERRO_HOME to a home of your own, and run "
         "the command again.\n"},
        {"root's home, client add", "", true, {"client", "add", "--name", "c2"},
         "  what to do: The agent home <home> belongs to root; run as root, or set SKERRO_HOME to a home of your own, and run "
         "the command again.\n"},
        {"a folder of root's in the user's home", "/Server", true, {"client", "add", "--name", "c2"},
         "  what to do: The folder <home>/Server of the agent home belongs to root; run as root, or set SKERRO_HOME to a home "
         "of your own, and run the command again.\n"},
        {"the user's own folder, closed", "/Server", false, {"client", "add", "--name", "c2"},
         "  what to do: Make the folder <home>/Server readable by the user running skerro-admin (nobody) and run the command "
         "again.\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        if (!home.RunAsNobody())
            GTEST_SKIP() << "needs root and the account \"nobody\"";
        const std::string folder = home.Home() + c.folder;
        if (c.bClosed)
        {
            ASSERT_EQ(0, ::chown(folder.c_str(), 0, 0));
            ASSERT_EQ(0, ::chmod(folder.c_str(), 0750));
        }
        else
            ASSERT_EQ(0, ::chmod(folder.c_str(), 0));
        std::string todo = c.todo;
        todo.replace(todo.find("<home>"), 6, home.Home());
        EXPECT_EQ(1, home.Admin(c.arguments)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), todo)) << home.Err();
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "what to do:")) << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Server/clients/c2.json"));
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0750));
    }
}
