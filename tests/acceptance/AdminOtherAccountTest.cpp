// skerro-admin run by an account that may not look into the agent home's folders (the home is
// root's, its folders closed to others) says which folder it could not read, as skerro does, and
// makes nothing; what to do is to run as root or use a home of one's own, never to open root's
// folders one by one, whichever folder on the way is open already.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "support/RunProgram.h"

namespace
{
struct SClosedFolderCase
{
    const char* name;
    std::vector<std::string> arguments;
    const char* said;       // on standard error after "skerro-admin: ", "<home>" for the agent home
    const char* blocked;    // the first folder closed to others while only the home is open
    const char* unblocked;  // the one closed next, once that folder is open too
};

std::string Expanded(std::string text, const std::string& home)
{
    for (size_t at = text.find("<home>"); at != std::string::npos; at = text.find("<home>", at + home.size()))
        text.replace(at, 6, home);
    return text;
}
}  // namespace

TEST(AcceptanceAdminOtherAccount, AFolderOfRootsHomeItCannotReadIsNamedWithRootAsTheOwner)
{
    const passwd* entry = ::getpwnam("skerrotest");
    if (::geteuid() != 0 || !entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"skerrotest\"";
    const RunAsUser user = {entry->pw_uid, entry->pw_gid};
    const SClosedFolderCase cases[] = {
        {"client add lists the clients", {"client", "add", "--name", "c2"},
         "cannot add client c2: Cannot read the folder [<home>/Server/clients]: Permission denied\n", "<home>/Server",
         "<home>/Server/clients"},
        {"list lists the subclients", {"list"},
         "cannot list the subclients: Cannot read the folder [<home>/Server/subclients]: Permission denied\n", "<home>/Server",
         "<home>/Server/subclients"},
        {"backup-phase reads the results folder", {"backup-phase", "--app", "2:17", "--level", "1"},
         "the subclient's results folder [<home>/JobResults/2_17] cannot be read: Permission denied\n", "<home>/JobResults",
         "<home>/JobResults/2_17"},
    };
    for (const SClosedFolderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        CTempAgentHome::WriteFile(home.Tree() + "/a.txt", "one");
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        ASSERT_EQ(0, home.Scan(1001, 1)) << home.Err();
        // The home is open to others; the folders in it are not (as skerro-admin made them).
        ASSERT_EQ(0, ::chmod(home.Base().c_str(), 0755));
        ASSERT_EQ(0, ::chmod(home.Home().c_str(), 0755));
        std::vector<std::string> argv = {SKERRO_ADMIN_PROGRAM};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const std::string said = "skerro-admin: " + Expanded(c.said, home.Home());
        const std::string todo = "  what to do: The agent home " + home.Home() +
                                 " belongs to root; run as root, or set SKERRO_HOME to a home of your own, and run the "
                                 "command again.\n";
        for (const char* folder : {c.blocked, c.unblocked})
        {
            SCOPED_TRACE(folder);
            std::string out, err;
            EXPECT_EQ(1, RunProgram(argv, out, err, &user)) << out << err;
            EXPECT_NE(std::string::npos, err.find(said + todo)) << err;
            EXPECT_EQ(std::string::npos, err.find("Make the")) << err;
            EXPECT_EQ(std::string::npos, err.find("opendir")) << err;
            EXPECT_EQ(std::string::npos, err.find("create")) << err;
            EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Server/clients/c2.json"));
            // The folder named is opened; the next run names the one it could not read.
            ASSERT_EQ(0, ::chmod(Expanded(c.blocked, home.Home()).c_str(), 0755));
        }
    }
}

// A file of root's home this account may not read, in a folder it may look into, is named; the
// advice is about whose home it is, not to open the file or its folder, for skerro-admin as for skerro.
TEST(AcceptanceAdminOtherAccount, AFileOfRootsHomeItCannotReadIsNamedWithRootAsTheOwner)
{
    const passwd* entry = ::getpwnam("skerrotest");
    if (::geteuid() != 0 || !entry || entry->pw_uid == 0)
        GTEST_SKIP() << "needs root and the account \"skerrotest\"";
    const RunAsUser user = {entry->pw_uid, entry->pw_gid};
    const struct
    {
        const char* name;
        std::vector<std::string> argv;  // "<home>" for the agent home
        const char* file;               // the file named, below the agent home
        const char* program;
        const char* again;
    } cases[] = {
        {"client add reads the clients", {SKERRO_ADMIN_PROGRAM, "client", "add", "--name", "c9"}, "/Server/clients/c1.json",
         "skerro-admin", "run the command again"},
        {"subclient option reads the subclient", {SKERRO_ADMIN_PROGRAM, "subclient", "option", "--app", "2:17", "trueUp=1"},
         "/Server/subclients/2_17.json", "skerro-admin", "run the command again"},
        {"a scan looks up its client",
         {SKERRO_PRODUCT_PROGRAM, "-vm", "Instance001", "-j", "1002", "-jt", "token", "-cn", "c1", "-a", "2:17", "-f", "1"},
         "/Server/clients/c1.json", "skerro", "run the job again"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.DefineSubclient()) << home.Err();
        // Every folder is open to others; the fixture files stay readable by root alone.
        for (const std::string& folder : {home.Base(), home.Home(), home.Home() + "/Server", home.Home() + "/Server/clients",
                                          home.Home() + "/Server/subclients"})
            ASSERT_EQ(0, ::chmod(folder.c_str(), 0755)) << folder;
        const std::string file = home.Home() + c.file;
        ASSERT_EQ(0, ::chmod(file.c_str(), 0640));
        const std::string before = CTempAgentHome::ReadFile(file);
        std::string out, err;
        EXPECT_NE(0, RunProgram(c.argv, out, err, &user)) << out << err;
        EXPECT_NE(std::string::npos, err.find("[" + file + "]")) << err;
        EXPECT_NE(std::string::npos, err.find("  what to do: The agent home " + home.Home() +
                                              " belongs to root; run as root, or set SKERRO_HOME to a home of your own, and " +
                                              c.again + ".\n"))
            << err;
        EXPECT_EQ(std::string::npos, err.find("Make the")) << err;
        EXPECT_EQ(before, CTempAgentHome::ReadFile(file));
        EXPECT_FALSE(CTempAgentHome::Exists(home.Home() + "/Server/clients/c9.json"));
    }
}
