// A file or folder of the agent home that another account could change is refused, and skerro says
// so: the refused item is the cause (never "missing" or "empty"), the first line names what could
// not be used (never "create" for a folder that is there, never the whole home for one file), and
// the advice is one that mends that refusal (another name of a file is removed, not chowned).
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "CScopedVariable.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"

namespace
{
bool Contains(const std::string& text, const std::string& wanted) { return text.find(wanted) != std::string::npos; }

// How an item is made one another account could change.
enum class ERefusal
{
    eGroupWritable,
    eOthersWritable,
    eSecondName,
    eOtherOwner
};

// Makes `path` refused that way; the second name, when one is made, is `base`/second-name.
void Refuse(const std::string& path, const std::string& base, ERefusal how)
{
    const passwd* other = ::getpwnam("skerrotest");
    ASSERT_NE(nullptr, other);
    struct stat st;
    ASSERT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    switch (how)
    {
    case ERefusal::eGroupWritable: ASSERT_EQ(0, ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWGRP)); break;
    case ERefusal::eOthersWritable: ASSERT_EQ(0, ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWOTH)); break;
    case ERefusal::eSecondName: ASSERT_EQ(0, ::link(path.c_str(), (base + "/second-name").c_str())); break;
    case ERefusal::eOtherOwner: ASSERT_EQ(0, ::chown(path.c_str(), other->pw_uid, other->pw_gid)); break;
    }
}

// An item of the agent home that another account could change: the whole home is given back at
// once, not the item alone (the next run would name the next one).
std::string ChownAdvice(const std::string& home)
{
    return "change the agent home or anything in it: chown -R root " + home + "; chmod -R go-w " + home +
           " (or set SKERRO_HOME to another folder). Then run the job again.\n";
}

std::string SecondNameAdvice(const std::string& path)
{
    return "what to do: Remove the other names of " + path + " (find / -xdev -samefile " + path +
           " lists them), or copy the file over itself (cp " + path + " " + path + ".new && mv " + path + ".new " + path +
           "). Then run the job again.\n";
}

// The task file of an ad-hoc job that another account could change: the job fails with the
// refusal as its cause and the advice that mends it, not as if the file named no paths.
TEST(AcceptanceRefusedHomeFiles, ARefusedTaskFileIsTheCauseNotAMissingOne)
{
    const struct
    {
        const char* name;
        ERefusal how;
        const char* why;
    } cases[] = {
        {"writable by its group", ERefusal::eGroupWritable, "is writable by its group"},
        {"a second name", ERefusal::eSecondName, "is one of 2 names of its file"},
        {"owned by another account", ERefusal::eOtherOwner, "is owned by skerrotest"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/b.txt", "two");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"task", "set", "--job", "2002", "--path", home.Tree() + "/b.txt"})) << home.Err();
        const std::string task = home.Home() + "/Server/tasks/2002.json";
        Refuse(task, home.Base(), c.how);

        EXPECT_EQ(4, home.Scan(2002, 1, {"-adhoc"})) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "failure sent to the job manager: The task options of ad-hoc job 2002, which name the "
                                         "paths to back up, are not used\n  cause: The file of the agent [" + task + "] " + c.why))
            << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "an account other than the agent's could change it, so it is not read\n  what to do: "))
            << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.how == ERefusal::eSecondName ? SecondNameAdvice(task) : ChownAdvice(home.Home())))
            << home.Err();
        for (const char* wrong : {"holds no option document", "adhoc", "Failed to load", "Name the paths of the ad-hoc job"})
            EXPECT_FALSE(Contains(home.Err(), wrong)) << wrong << "\n" << home.Err();
        EXPECT_TRUE(home.CollectedPaths(1).empty());
    }
}

// The agent home, the settings file and the client's definition: the first line says which was
// refused and why, once, and the advice mends that refusal.
TEST(AcceptanceRefusedHomeFiles, TheFirstLineNamesTheRefusedItemAndTheAdviceMendsIt)
{
    const struct
    {
        const char* name;
        const char* item;  // below the agent home
        ERefusal how;
        const char* said;  // after "skerro: failed: "; "@H" is the agent home
        bool bSecondName;  // the advice for another name of the file, else chown and chmod of the item
    } cases[] = {
        // The refusal says once that the settings file is not read.
        {"settings writable by its group", "settings.ini", ERefusal::eGroupWritable,
         "The settings file [@H/settings.ini] is writable by its group: an account other than the agent's could change it, "
         "so it is not read\n  what to do: ",
         false},
        {"settings with a second name", "settings.ini", ERefusal::eSecondName,
         "The settings file [@H/settings.ini] is one of 2 names of its file: an account other than the agent's could change "
         "it, so it is not read\n  what to do: ",
         true},
        // The first line says why the home is refused; how to mend it is said once, on the last.
        {"agent home writable by every user", "", ERefusal::eOthersWritable,
         "The agent home [@H] is writable by every user; it holds settings and job tokens, so it is refused\n  what to do: ",
         false},
        {"agent home writable by its group", "", ERefusal::eGroupWritable,
         "The agent home [@H] is writable by its group; it holds settings, job tokens and plug-ins, so it is refused\n"
         "  what to do: ",
         false},
        {"client file writable by others", "Server/clients/c1.json", ERefusal::eOthersWritable,
         "The client file [@H/Server/clients/c1.json] of client [c1] is not used\n", false},
        {"client file with a second name", "Server/clients/c1.json", ERefusal::eSecondName,
         "The client file [@H/Server/clients/c1.json] of client [c1] is not used\n", true},
        {"server folder writable by its group", "Server", ERefusal::eGroupWritable,
         "The client [c1] cannot be looked up: the folder [@H/Server] on the way to its file [@H/Server/clients/c1.json] "
         "is not used\n",
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/b.txt", "two");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::string item = *c.item ? home.Home() + "/" + c.item : home.Home();
        if (!CTempAgentHome::Exists(item))
            CTempAgentHome::WriteFile(item, "[FileSystemAgent]\n");
        Refuse(item, home.Base(), c.how);
        std::string said = c.said;
        for (size_t at = said.find("@H"); at != std::string::npos; at = said.find("@H"))
            said.replace(at, 2, home.Home());

        EXPECT_EQ(1, home.Scan(1011, 1)) << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro: failed: " + said)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), c.bSecondName ? SecondNameAdvice(item) : ChownAdvice(home.Home()))) << home.Err();
        if (c.bSecondName)
            EXPECT_FALSE(Contains(home.Err(), "chown")) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "cannot be read")) << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results())) << "a results folder was made";
    }
}

// A results folder that is there but that another account can change cannot be used: the scan
// and the backup phase say so (not that it cannot be made), and the scan says what to do.
TEST(AcceptanceRefusedHomeFiles, AResultsFolderThatIsThereIsNotUsedNotUnmade)
{
    const struct
    {
        const char* name;
        ERefusal how;
        const char* cause;   // after "cause: Folder [<results>] "
        std::string advice;  // after "what to do: "; "@H" is the agent home
    } cases[] = {
        {"writable by others", ERefusal::eOthersWritable, "is writable by others",
         "Let nobody but root (or the agent's account) change the agent home or anything in it: chown -R root @H; chmod -R go-w "
         "@H (or set SKERRO_HOME to another folder). Then run the job again.\n"},
        {"owned by another account", ERefusal::eOtherOwner, "belongs to another user (skerrotest)",
         "Let nobody but root (or the agent's account) change the agent home or anything in it: chown -R root @H; chmod -R go-w "
         "@H (or set SKERRO_HOME to another folder). Then run the job again.\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/b.txt", "two");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
        const std::string results = home.Results();
        Refuse(results, home.Base(), c.how);
        std::string advice = c.advice;
        for (size_t at = advice.find("@H"); at != std::string::npos; at = advice.find("@H"))
            advice.replace(at, 2, home.Home());
        const std::string headline = "The subclient results folder [" + results + "] cannot be used\n";

        EXPECT_EQ(4, home.Scan(1013, 1)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "failure sent to the job manager: " + headline + "  cause: Folder [" + results + "] " +
                                             c.cause))
            << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "  what to do: " + advice)) << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "Cannot create")) << home.Err();

        // skerro-admin leaves out of its first line the folder its cause names.
        EXPECT_NE(0, home.Admin({"backup-phase", "--app", "2:17", "--level", "1"})) << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro-admin: the subclient results folder cannot be used\n  cause: Folder [" + results +
                                      "] " + c.cause))
            << home.Err();
        EXPECT_FALSE(Contains(home.Err(), "Cannot create")) << home.Err();
    }
}

// A laptop subclient's sync folders that another account could change are not taken as "no sync
// folders": the job fails naming the file, and nothing is collected.
TEST(AcceptanceRefusedHomeFiles, ARefusedSyncFileFailsTheJobNotEmptiesIt)
{
    for (ERefusal how : {ERefusal::eGroupWritable, ERefusal::eSecondName})
    {
        SCOPED_TRACE(int(how));
        AcceptanceHome home;
        ASSERT_EQ(0, ::mkdir((home.Tree() + "/docs").c_str(), 0755));
        CTempAgentHome::WriteFile(home.Tree() + "/docs/a.txt", "a");
        ASSERT_TRUE(home.DefineClient()) << home.Err();
        ASSERT_EQ(0, home.Admin({"client", "set", "--name", "c1", "personalWorkstation=true"})) << home.Err();
        ASSERT_EQ(0, home.Admin({"subclient", "add", "--client", "c1", "--app", "2:17", "--content", home.Tree()})) << home.Err();
        ASSERT_EQ(0, home.Admin({"sync", "set", "--app", "2:17", "--folder", "3=" + home.Tree() + "/docs"})) << home.Err();
        const std::string sync = home.Home() + "/Server/sync/17.json";
        ASSERT_TRUE(CTempAgentHome::Exists(sync));
        Refuse(sync, home.Base(), how);

        EXPECT_EQ(4, home.Scan(7601, 1)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), "cause: The file of the agent [" + sync + "] is ")) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), how == ERefusal::eSecondName ? SecondNameAdvice(sync) : ChownAdvice(home.Home()))) << home.Err();
        EXPECT_TRUE(home.CollectedPaths(1).empty());
    }
}

// An agent home that is a file: skerro says what to do in the words the other programs use, and
// leaves the file as it was.
TEST(AcceptanceRefusedHomeFiles, AHomeThatIsAFileGetsTheAdviceOfTheOtherPrograms)
{
    AcceptanceHome home;
    const std::string file = home.Base() + "/a-file";
    CTempAgentHome::WriteFile(file, "not a folder");
    CScopedVariable variable("SKERRO_HOME");
    variable.Set(file);
    std::string out, err;
    EXPECT_EQ(1, RunProgram({SKERRO_PRODUCT_PROGRAM, "-vm", "I", "-jt", "t", "-cn", "c1", "-a", "2:17", "-j", "5", "-f", "1"},
                            out, err))
        << err;
    EXPECT_EQ(0u, err.find("skerro: failed: The agent home [" + file + "] is not a folder\n  what to do: Check SKERRO_HOME "
                           "(it names no folder), or move what is at " + file + " away, and run the job again.\n"))
        << err;
    EXPECT_EQ("not a folder", CTempAgentHome::ReadFile(file));
}
}  // namespace

// A definition another account owns is said with that account's name, or with its number when no
// account has it; skerro and skerro-admin say it alike.
TEST(AcceptanceRefusedHomeFiles, AnotherOwnerIsNamedByItsAccount)
{
    const passwd* user = ::getpwnam("skerrotest");
    if (::geteuid() != 0 || !user)
        GTEST_SKIP() << "needs root and the account skerrotest";
    uid_t unnamed = 54321;
    while (::getpwuid(unnamed))
        ++unnamed;
    const struct
    {
        const char* name;
        uid_t owner;
        std::string said;  // after "[<client file>] is owned by "
    } cases[] = {
        {"an account", user->pw_uid, std::string(user->pw_name) + ": "},
        {"a number no account has", unnamed, "uid " + std::to_string(unnamed) + " (no account): "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/b.txt", "two");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const std::string file = home.Home() + "/Server/clients/c1.json";
        ASSERT_EQ(0, ::chown(file.c_str(), c.owner, 0));
        const std::string said = "[" + file + "] is owned by " + c.said;

        EXPECT_EQ(1, home.Scan(1012, 1)) << home.Err();
        EXPECT_TRUE(Contains(home.Err(), said)) << home.Err();
        EXPECT_NE(0, home.Admin({"show", "client", "c1"}));
        EXPECT_TRUE(Contains(home.Err(), said)) << home.Err();
    }
}

// An agent home whose items another account owns (one copied as that account): each run names the
// same thing in its first line, its cause and its advice, the advice gives the whole home back at
// once rather than one item a run.
TEST(AcceptanceRefusedHomeFiles, AHomeAnotherAccountOwnsIsGivenBackWhole)
{
    const passwd* other = ::getpwnam("skerrotest");
    ASSERT_NE(nullptr, other);
    const struct
    {
        const char* name;
        bool bHomeOwned;    // the home itself is the other account's too
        const char* said;   // after "skerro: failed: "; "@H" is the agent home
        const char* todo;   // after "  what to do: "
    } cases[] = {
        {"items in the home", false,
         "The client file [@H/Server/clients/c1.json] of client [c1] is not used\n"
         "  cause: The file of the agent [@H/Server/clients/c1.json] is owned by skerrotest: an account other than the "
         "agent's could change it, so it is not read\n",
         "Check @H/Server/clients/c1.json, then let nobody but root (or the agent's account) change the agent home or "
         "anything in it: chown -R root @H; chmod -R go-w @H (or set SKERRO_HOME to another folder). Then run the job "
         "again.\n"},
        {"the home and its items", true, "The agent home [@H] is owned by skerrotest",
         "Let nobody but root (or the agent's account) change the agent home or anything in it: chown -R root @H; chmod -R "
         "go-w @H (or set SKERRO_HOME to another folder). Then run the job again.\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/b.txt", "two");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        const auto chownTree = [&home](const std::string& account) {
            std::string out, err;
            return RunProgram({"/bin/chown", "-R", account, home.Home()}, out, err);
        };
        ASSERT_EQ(0, chownTree(other->pw_name));
        ASSERT_EQ(0, ::chown(home.Home().c_str(), c.bHomeOwned ? other->pw_uid : 0, 0));
        std::string said = c.said;
        std::string todo = c.todo;
        for (std::string* text : {&said, &todo})
            for (size_t at = text->find("@H"); at != std::string::npos; at = text->find("@H"))
                text->replace(at, 2, home.Home());

        EXPECT_EQ(1, home.Scan(1011, 1)) << home.Err();
        EXPECT_EQ(0u, home.Err().find("skerro: failed: " + said)) << home.Err();
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "  what to do: " + todo)) << home.Err();
        EXPECT_EQ(1u, AcceptanceHome::CountOf(home.Err(), "what to do")) << home.Err();
        for (const char* wrong : {"fixture", "on the way", "cannot be read"})
            EXPECT_FALSE(Contains(home.Err(), wrong)) << wrong << "\n" << home.Err();
        EXPECT_FALSE(CTempAgentHome::Exists(home.Results())) << "a results folder was made";
        ASSERT_EQ(0, chownTree("root"));
    }
}
