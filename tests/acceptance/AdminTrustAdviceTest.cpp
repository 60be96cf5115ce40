// A file or folder of the agent home that an account other than the agent's could have changed is
// refused by skerro-admin as it is by the jobs, and skerro-admin says what to do about it in the
// words skerro uses: a setting or definition is given back to root and kept from the others, a
// folder alike, a second name of a file is removed, and what an earlier scan left is removed and
// made again by a scan. The refusal says what the command could not do and names the item that
// was refused: the agent home itself when it is the one, not a client read on the way.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "AcceptanceHome.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// "@H" in a text stands for the agent home, "@R" for the results folder of subclient 2:17.
std::string Expanded(std::string text, AcceptanceHome& home)
{
    for (const auto& mark : {std::make_pair(std::string("@H"), home.Home()), std::make_pair(std::string("@R"), home.Results())})
        for (size_t at = text.find(mark.first); at != std::string::npos; at = text.find(mark.first))
            text.replace(at, mark.first.size(), mark.second);
    return text;
}

// Subclient 2:17 of client c1 over a tree of one file, scanned by a full job whose backup phase
// has not run: its dir-change image waits in the results folder.
bool ScannedOnce(AcceptanceHome& home)
{
    CTempAgentHome::WriteFile(home.Tree() + "/a", "a");
    return home.DefineSubclient() && home.Scan(1, 1) == 0 && CTempAgentHome::Exists(home.Results() + "/DCTmp.qdf");
}

struct STrustCase
{
    const char* name;
    // Spoils the home (false: it could not), then the command is run; its folders are restored after it.
    std::function<bool(AcceptanceHome&)> spoil;
    std::vector<std::string> command;
    const char* said;  // on standard error, after "skerro-admin: "
    const char* todo;  // after "  what to do: "
    const char* notSaid;
};
}  // namespace

TEST(AcceptanceAdminTrustAdvice, EachRefusalSaysWhatToDo)
{
    const passwd* other = ::getpwnam("skerrotest");
    const auto mode = [](const char* item, mode_t m) {
        return [item, m](AcceptanceHome& home) {
            return home.DefineSubclient() && ::chmod(Expanded(item, home).c_str(), m) == 0;
        };
    };
    const STrustCase cases[] = {
        {"settings writable by their group",
         [](AcceptanceHome& home) {
             if (!home.DefineSubclient())
                 return false;
             CTempAgentHome::WriteFile(home.Home() + "/settings.ini", "[X]\n");
             return ::chmod((home.Home() + "/settings.ini").c_str(), 0660) == 0;
         },
         {"setting", "set", "--section", "FileSystemAgent", "DeleteFileJob=1"},
         "cannot set [FileSystemAgent] DeleteFileJob: The settings file [@H/settings.ini] is writable by its group",
         "Check @H/settings.ini, then let nobody but root (or the agent's account) change the agent home or anything in it: "
         "chown -R root @H; chmod -R go-w @H (or set SKERRO_HOME to another folder). Then run the command again.\n",
         nullptr},
        {"a subclient definition writable by its group, shown", mode("@H/Server/subclients/2_17.json", 0660),
         {"show", "subclient", "2:17"}, "[@H/Server/subclients/2_17.json] is writable by its group",
         "Check @H/Server/subclients/2_17.json, then let nobody but root", nullptr},
        {"a subclient definition writable by its group, given options", mode("@H/Server/subclients/2_17.json", 0660),
         {"subclient", "option", "--app", "2:17", "trueUp=true"}, "[@H/Server/subclients/2_17.json] is writable by its group",
         "Check @H/Server/subclients/2_17.json, then let nobody but root (or the agent's account) change the agent home", nullptr},
        {"a client definition writable by all, listed", mode("@H/Server/clients/c1.json", 0666), {"list"},
         "[@H/Server/clients/c1.json] is writable by others", "Check @H/Server/clients/c1.json, then let nobody", nullptr},
        {"a client definition with a second name",
         [](AcceptanceHome& home) {
             return home.DefineSubclient() &&
                    ::link((home.Home() + "/Server/clients/c1.json").c_str(), (home.Base() + "/c1.json").c_str()) == 0;
         },
         {"show", "client", "c1"}, "[@H/Server/clients/c1.json] is one of 2 names of its file",
         "Remove the other names of @H/Server/clients/c1.json (find / -xdev -samefile @H/Server/clients/c1.json lists "
         "them), or copy the file over itself (cp @H/Server/clients/c1.json @H/Server/clients/c1.json.new && mv "
         "@H/Server/clients/c1.json.new @H/Server/clients/c1.json). Then run the command again.\n",
         "chmod"},
        // Another client is read on the way to a new one: what failed is adding the new one, and what
        // is refused is the folder, not the client read on the way.
        {"the folder of the definitions writable by its group", mode("@H/Server", 0770), {"client", "add", "--name", "c2"},
         "cannot add client c2: the client definitions are in a folder an account other than the agent's can change "
         "(folder [@H/Server] is writable by its group), so they are not read\n",
         "Let nobody but root (or the agent's account) change the agent home or anything in it: chown -R root @H; chmod -R "
         "go-w @H (or set SKERRO_HOME to another folder). Then run the command again.\n",
         "c1.json"},
        // The folder is refused once, with the items it keeps from the list.
        {"the folder of the definitions writable by its group, listed", mode("@H/Server", 0770), {"list"},
         "skerro-admin: client c1 and subclient 2:17 are not listed\n  cause: their definitions are in a folder an account "
         "other than the agent's can change (folder [@H/Server] is writable by its group), so they are not read\n",
         "Let nobody but root (or the agent's account) change the agent home or anything in it: chown -R root @H; chmod -R "
         "go-w @H (or set SKERRO_HOME to another folder). Then run the command again.\n",
         ".json"},
        {"an agent home writable by all, a client added", mode("@H", 0757), {"client", "add", "--name", "c9"},
         "cannot add client c9: The agent home [@H] is writable by every user",
         "Let nobody but root (or the agent's account) change the agent home or anything in it: chown -R root @H; chmod -R "
         "go-w @H",
         "client c1"},
        // Why the home is refused is said on the first line, how to mend it on the last only.
        {"an agent home writable by every user, listed", mode("@H", 0757), {"list"},
         "skerro-admin: the agent home [@H] is writable by every user; it holds settings and job tokens, so it is refused\n",
         "Let nobody but root (or the agent's account) change the agent home or anything in it: chown -R root @H; chmod -R "
         "go-w @H (or set SKERRO_HOME to another folder). Then run the command again.\n",
         "write permission"},
        {"an agent home writable by its group, listed", mode("@H", 0770), {"list"},
         "skerro-admin: the agent home [@H] is writable by its group; it holds settings, job tokens and plug-ins, so it is "
         "refused\n",
         "Let nobody but root (or the agent's account) change the agent home or anything in it: chown -R root @H", "is refused:"},
        {"a waiting image writable by its group",
         [](AcceptanceHome& home) { return ScannedOnce(home) && ::chmod((home.Results() + "/DCTmp.qdf").c_str(), 0660) == 0; },
         {"backup-phase", "--app", "2:17", "--level", "1"}, "[@R/DCTmp.qdf] is writable by its group",
         "Remove @R/DCTmp.qdf and run a scan of the subclient", "chmod"},
        {"a waiting image another account owns",
         [other](AcceptanceHome& home) {
             return ScannedOnce(home) &&
                    ::chown((home.Results() + "/DCTmp.qdf").c_str(), other->pw_uid, other->pw_gid) == 0;
         },
         {"backup-phase", "--app", "2:17", "--level", "1"}, "[@R/DCTmp.qdf] is owned by skerrotest, not by the agent",
         "Remove @R/DCTmp.qdf and run a scan of the subclient", "chmod"},
        {"a waiting image with a second name",
         [](AcceptanceHome& home) {
             return ScannedOnce(home) && ::link((home.Results() + "/DCTmp.qdf").c_str(), (home.Base() + "/image").c_str()) == 0;
         },
         {"backup-phase", "--app", "2:17", "--level", "1"}, "[@R/DCTmp.qdf] is one of 2 names of its file",
         "Remove the other names of @R/DCTmp.qdf (find / -xdev -samefile @R/DCTmp.qdf lists them)", "chmod"},
    };
    for (const STrustCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (std::string(c.name).find("another account") != std::string::npos && (!other || ::geteuid() != 0))
        {
            AcceptanceHome::Outcome(std::string(c.name) + ": not tried (needs root and the account skerrotest)");
            continue;
        }
        AcceptanceHome home;
        if (!c.spoil(home))
        {
            ADD_FAILURE() << "the case could not be set up: " << home.Err();
            continue;
        }
        const int rc = home.Admin(c.command);
        ::chmod(home.Home().c_str(), 0750);
        ::chmod((home.Home() + "/Server").c_str(), 0750);
        EXPECT_EQ(1, rc) << home.Out() << home.Err();
        EXPECT_TRUE(Contains(home.Err(), Expanded(c.said, home))) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "\n  what to do: " + Expanded(c.todo, home))) << home.Err();
        EXPECT_EQ(1u, Count(home.Err(), "what to do: ")) << home.Err();
        if (c.notSaid)
            EXPECT_FALSE(Contains(home.Err(), c.notSaid)) << home.Err();
        EXPECT_LE(Count(home.Err(), "refused"), 1u) << home.Err();
    }
}
