// skerro-admin's help and list as a new user meets them: "<command> --help" prints that command's
// help, and help and list say where the agent home is (also when SKERRO_HOME is unset or empty:
// the default home; help says that there is none yet, list fails saying it does not exist)
// without making anything there.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"
#include "InterruptedTake.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct HelpCase
{
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* shown;     // on standard output (standard error for exit 2)
    const char* notShown;  // the help of another command
};

TEST(AcceptanceAdminHelp, CommandHelpPrintsThatCommandsHelpAndMakesNothing)
{
    const char* subclientAdd = "skerro-admin subclient add --client <client> --app <realmset>:<number> [--default]";
    const HelpCase cases[] = {
        {"subclient add --help", {"subclient", "add", "--help"}, 0, subclientAdd, "skerro-admin subclient edit"},
        {"--help after other options", {"subclient", "add", "--client", "c1", "--app", "2:17", "--help"}, 0,
         subclientAdd, "skerro-admin subclient edit"},
        {"help subclient add", {"help", "subclient", "add"}, 0, subclientAdd, "skerro-admin subclient edit"},
        {"subclient --help", {"subclient", "--help"}, 0, "skerro-admin subclient remove --app", "skerro-admin controlhost"},
        {"client add --help", {"client", "add", "--help"}, 0, "skerro-admin client add --name <client>",
         "skerro-admin subclient"},
        {"backup-phase --help", {"backup-phase", "--help"}, 0, "skerro-admin backup-phase --app <r>:<n> --level",
         "skerro-admin client"},
        {"list --help", {"list", "--help"}, 0, "skerro-admin list\n", "skerro-admin show"},
        // The help of help, as "help help" prints it.
        {"help --help", {"help", "--help"}, 0, "skerro-admin help [<command>]", "skerro-admin: define clients and subclients"},
        {"help help", {"help", "help"}, 0, "skerro-admin help [<command>]", "skerro-admin: define clients and subclients"},
        // An image file is a source too: the usage line says so.
        {"snapshot take --help", {"snapshot", "take", "--help"}, 0, "--source <folder or image file> [",
         "skerro-admin filer"},
        {"--help", {"--help"}, 0, "  snapshot take --job <id> --source <folder or image file> [", "Run \"skerro-admin help\""},
        {"an unknown command", {"frobnicate", "--help"}, 2, "unknown command [frobnicate]", "skerro-admin list"},
        {"an unknown sub-command", {"subclient", "bogus", "--help"}, 2, "no sub-command [bogus] of subclient",
         "skerro-admin subclient add"},
        // help names a command: another word is an unknown command, and the pointer is to the commands.
        {"help of an unknown command", {"help", "nope"}, 2,
         "skerro-admin: unknown command [nope]: help takes the name of a command\nRun \"skerro-admin help\" for the commands.\n",
         "skerro-admin list"},
        // --help (or -h) before a word asks the same: the same words answer it.
        {"--help of an unknown command", {"--help", "nope"}, 2,
         "skerro-admin: unknown command [nope]: help takes the name of a command\nRun \"skerro-admin help\" for the commands.\n",
         "skerro-admin list"},
        {"-h of an unknown command", {"-h", "nope"}, 2,
         "skerro-admin: unknown command [nope]: help takes the name of a command\nRun \"skerro-admin help\" for the commands.\n",
         "skerro-admin list"},
        {"help of an unknown sub-command", {"help", "subclient", "bogus"}, 2, "no sub-command [bogus] of subclient",
         "skerro-admin subclient add"},
        {"an option where the sub-command stands", {"show", "--bogus", "--help"}, 0, "skerro-admin show client <name>",
         "skerro-admin list"},
        // Whatever follows --help is a mistake on the line, not a part of the help asked for.
        {"a word after --help", {"client", "--help", "extra"}, 2, "skerro-admin: --help of client takes nothing after it, not [extra]\n",
         "skerro-admin client add"},
        {"a word after a sub-command's --help", {"subclient", "add", "--help", "--client"}, 2,
         "--help of subclient takes nothing after it, not [--client]\n", "skerro-admin subclient add"},
        {"--help twice", {"backup-phase", "--help", "--help"}, 2, "--help of backup-phase takes nothing after it, not [--help]\n",
         "skerro-admin backup-phase --app"},
    };
    for (const HelpCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        EXPECT_EQ(c.exitCode, home.Admin(c.arguments)) << home.Out() << home.Err();
        const std::string& said = c.exitCode == 0 ? home.Out() : home.Err();
        EXPECT_TRUE(Contains(said, c.shown)) << said;
        EXPECT_FALSE(Contains(home.Out() + home.Err(), c.notShown)) << home.Out() << home.Err();
        if (c.exitCode == 0)
        {
            EXPECT_EQ("", home.Err());
        }
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home())) << "help made the agent home";
        AcceptanceHome::Outcome(std::string(c.name) + ": exit " + std::to_string(c.exitCode) + ", " +
                                said.substr(0, said.find('\n')));
    }
}

// The help of "client set" and "server set" names every value the command takes: the list the
// refusal of an unknown value gives ("known: a b c").
TEST(AcceptanceAdminHelp, SetHelpNamesEveryValueTheCommandTakes)
{
    const struct
    {
        const char* command;
        std::vector<std::string> refused;
        const char* usage;
    } cases[] = {
        {"client", {"client", "set", "--name", "c1", "bogus=1"}, "skerro-admin client set --name <client>"},
        {"server", {"server", "set", "bogus=1"}, "skerro-admin server set"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(2, home.Admin(c.refused));
        const std::string err = home.Err();
        const size_t known = err.find("; known: ");
        ASSERT_NE(std::string::npos, known) << err;
        std::istringstream names(err.substr(known + 9, err.find('\n', known) - known - 9));
        ASSERT_EQ(0, home.Admin({"help", c.command}));
        const std::string help = home.Out();
        const size_t at = help.find(c.usage);
        ASSERT_NE(std::string::npos, at) << help;
        const std::string text = help.substr(at, help.find("\nskerro-admin ", at + 1) - at);
        std::string name;
        size_t count = 0;
        while (names >> name)
        {
            ++count;
            EXPECT_TRUE(Contains(text, " " + name + ",") || Contains(text, " " + name + ".")) << name << " is not in\n" << text;
        }
        EXPECT_GE(count, 3u) << err;
    }
}

// The exit codes "skerro-admin --help" lists, each with its first line.
std::map<int, std::string> ListedExitCodes(const std::string& help)
{
    std::map<int, std::string> codes;
    const size_t section = help.find("\nExit codes:\n");
    if (section == std::string::npos)
        return codes;
    std::istringstream lines(help.substr(section + 13));
    std::string line;
    while (std::getline(lines, line) && line.compare(0, 2, "  ") == 0)
        if (line.size() > 2 && isdigit(static_cast<unsigned char>(line[2])))
            codes[std::stoi(line.substr(2))] = line;
    return codes;
}

struct ExitCase
{
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
};

// The help lists the exit codes skerro-admin gives, and no others: each case ends with one of
// them, and every code listed is given by a case.
TEST(AcceptanceAdminHelp, HelpListsTheExitCodesTheProgramGives)
{
    AcceptanceHome home;
    ASSERT_EQ(0, home.Admin({"--help"})) << home.Err();
    const std::map<int, std::string> listed = ListedExitCodes(home.Out());
    const ExitCase cases[] = {
        {"a command done", {"client", "add", "--name", "c1"}, 0},
        {"a listing", {"list"}, 0},
        {"a client that exists", {"client", "add", "--name", "c1"}, 1},
        {"a fixture that is not there", {"show", "subclient", "2:99"}, 1},
        {"an unknown option", {"list", "--bogus"}, 2},
        {"an unknown command", {"frobnicate"}, 2},
        {"no command at all", {}, 2},
    };
    std::map<int, int> given;
    for (const ExitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int code = home.Admin(c.arguments);
        EXPECT_EQ(c.exitCode, code) << home.Out() << home.Err();
        EXPECT_EQ(1u, listed.count(code)) << "exit code " << code << " is not in the help";
        // A missing command is named first, as every mistake is.
        if (c.arguments.empty())
        {
            EXPECT_EQ(0u, home.Err().find("skerro-admin: no command given")) << home.Err();
        }
        ++given[code];
    }
    {
        // Ctrl-C stops a snapshot take (held where it waits for its job's folder).
        SCOPED_TRACE("an interrupted snapshot take");
        std::string err;
        const int code = CInterruptedTake::Run(home.Home(), 7, home.Tree(), err);
        EXPECT_EQ(130, code) << err;
        EXPECT_EQ(1u, listed.count(code)) << "exit code " << code << " is not in the help";
        ++given[code];
    }
    for (const auto& code : listed)
    {
        EXPECT_EQ(1u, given.count(code.first)) << "the help lists " << code.second << ", which no case gave";
    }
    EXPECT_FALSE(listed.empty()) << home.Out();
    for (const auto& code : listed)
        AcceptanceHome::Outcome(code.second);
}

enum EHomeSetting
{
    eUnset,
    eEmpty,
    eMissing,
    eExisting
};

struct HomeCase
{
    const char* name;
    EHomeSetting setting;
    const char* told;  // follows the agent home's path
};

// With SKERRO_HOME unset or empty the home is the default one: for a user other than root
// $HOME/.skerro (the programs run as "nobody" when the test runs as root).
TEST(AcceptanceAdminHelp, HelpAndListSayWhereTheAgentHomeIsAndWriteNoLog)
{
    const HomeCase cases[] = {
        {"SKERRO_HOME unset", eUnset, " (the default home: SKERRO_HOME is not set), none yet"},
        {"SKERRO_HOME empty", eEmpty, " (the default home: SKERRO_HOME is empty), none yet"},
        {"SKERRO_HOME names a folder not made yet", eMissing, " (SKERRO_HOME), none yet"},
        {"SKERRO_HOME names an agent home", eExisting, " (SKERRO_HOME)\n"},
    };
    for (const HomeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        if (c.setting == eExisting)
        {
            ASSERT_EQ(0, ::mkdir(home.Home().c_str(), 0750));
        }
        if (!home.RunAsNobody() && ::geteuid() == 0)
            GTEST_SKIP() << "no user \"nobody\" to run the programs as, and root's default home is the system's";
        CScopedVariable variable("SKERRO_HOME");
        CScopedVariable user("HOME");
        user.Set(home.Base());
        std::string agentHome = home.Home();
        if (c.setting == eUnset || c.setting == eEmpty)
        {
            c.setting == eUnset ? variable.Unset() : variable.Set("");
            agentHome = home.Base() + "/.skerro";
        }
        else if (c.setting == eMissing)
        {
            agentHome = home.Base() + "/absent";
            variable.Set(agentHome);
        }
        for (const std::vector<std::string>& command : {std::vector<std::string>{"help"}, std::vector<std::string>{"list"}})
        {
            SCOPED_TRACE(command[0]);
            // list reads the home: one that does not exist fails it, saying so.
            const bool bListsNoHome = command[0] == "list" && c.setting != eExisting;
            EXPECT_EQ(bListsNoHome ? 1 : 0, home.Admin(command)) << home.Err();
            const std::string expected = (command[0] == "help" ? "Agent home: " : "agent home ") + agentHome +
                                         (bListsNoHome ? std::string(c.told).substr(0, std::string(c.told).find(", none yet")) : c.told);
            EXPECT_TRUE(Contains(home.Out(), expected)) << "expected [" << expected << "] in\n" << home.Out();
            if (bListsNoHome)
                EXPECT_TRUE(Contains(home.Err(), "skerro-admin: the agent home " + agentHome + " (")) << home.Err();
            EXPECT_EQ(bListsNoHome, Contains(home.Err(), ") does not exist; nothing is made\n  what to do: ")) << home.Err();
            EXPECT_FALSE(CTempAgentHome::Exists(agentHome + "/Log")) << command[0] << " wrote a log";
            EXPECT_EQ(c.setting == eExisting, CTempAgentHome::Exists(agentHome)) << command[0] << " made the agent home";
        }
        AcceptanceHome::Outcome(std::string(c.name) + ": " + home.Out().substr(0, home.Out().find('\n')));
    }
}
}  // namespace

// "help --help" and "help help" print the same: the help of help.
TEST(AcceptanceAdminHelp, HelpDashHelpIsHelpHelp)
{
    AcceptanceHome home;
    ASSERT_EQ(0, home.Admin({"help", "help"})) << home.Err();
    const std::string helpHelp = home.Out();
    ASSERT_EQ(0, home.Admin({"help", "--help"})) << home.Err();
    EXPECT_EQ(helpHelp, home.Out());
}
