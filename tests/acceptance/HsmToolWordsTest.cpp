// How skerro-hsm says a mistake of the command line and a recall it refuses to a user: every
// usage mistake points to the usage the same way; a file without stub data is no stub to every
// user, also one who may not read the agent home; who can do what the user may not is said on the
// "what to do:" line, once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include <set>
#include <string>
#include <vector>

#include "AcceptanceHome.h"
#include "MountedRun.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"

namespace
{
const char* const kSeeUsage = "Run \"skerro-hsm --help\" for the usage.\n";


}  // namespace

TEST(AcceptanceHsmToolWords, EveryUsageMistakePointsToTheUsage)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    const std::string file = home.Base() + "/f1";
    CTempAgentHome::WriteFile(file, "one\n");
    const struct
    {
        std::vector<std::string> argv;
        std::string said;  // the first line of standard error
    } cases[] = {
        {{"stub", ""}, "skerro-hsm stub: the file's name is empty: give the file\n"},
        {{"stub"}, "skerro-hsm stub: a file is needed\n"},
        {{"stub", file, "--type", ""}, "skerro-hsm stub: --type is empty: it needs a value\n"},
        {{"stub", file, "--type", "1", "--type", "2"}, "skerro-hsm stub: --type is given twice\n"},
        // A second file is named as one: each command takes one file.
        {{"stub", file, "f2"}, "skerro-hsm stub: takes one file, not [f2]\n"},
        {{"stub", file, "--type", "1", "f2"}, "skerro-hsm stub: takes one file, not [f2]\n"},
        {{"stub", file, "--bogus"}, "skerro-hsm stub: unknown option --bogus\n"},
        {{"stub", file, "--tpye", "1"}, "skerro-hsm stub: unknown option --tpye\n"},
        {{"stub", file, "--ref1"}, "skerro-hsm stub: --ref1 needs a value\n"},
        {{"stub", file, "--type", "010"},
         "skerro-hsm stub: --type takes a whole number from 0 to 2147483647 (decimal digits without a leading zero), not [010]\n"},
        {{"stub", "-x"}, "skerro-hsm stub: unknown option -x (a file whose name begins with \"-\" is given as \"./-x\")\n"},
        {{"recall"}, "skerro-hsm recall: one file is needed\n"},
        {{"recall", file, "f2"}, "skerro-hsm recall: takes one file, not [f2]\n"},
        {{"recall", file, "--bogus"}, "skerro-hsm recall: unknown option --bogus\n"},
        {{"cache-entry", file, "--bogus", "--root", home.Base()}, "skerro-hsm cache-entry: unknown option --bogus\n"},
        {{"cache-entry"}, "skerro-hsm cache-entry: a file is needed\n"},
        {{"cache-entry", file, "f2", "--root", home.Base()}, "skerro-hsm cache-entry: takes one file, not [f2]\n"},
        {{"cache-entry", file, "--root", home.Base(), "--root", home.Base()}, "skerro-hsm cache-entry: --root is given twice\n"},
        {{"watched", "x"}, "skerro-hsm watched: takes no argument\n"},
        {{"watched", ""}, "skerro-hsm watched: takes no argument, not an empty one\n"},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> argv = {SKERRO_HSM_TOOL_PROGRAM};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        SCOPED_TRACE(c.said);
        std::string out, err;
        EXPECT_EQ(2, RunProgram(argv, out, err));
        EXPECT_EQ(c.said + kSeeUsage, err);
        EXPECT_EQ("", out);
    }
    EXPECT_EQ("one\n", CTempAgentHome::ReadFile(file));
    EXPECT_EQ(std::set<std::string>{home.Home()}, AcceptanceHome::TreePaths(home.Home())) << "something was made in the agent home";
}

// The agent home stays root's: the user may read neither its seals nor other users' processes.
TEST(AcceptanceHsmToolWords, AFileWithoutStubDataIsNoStubToAUserWhoMayNotReadTheAgentHome)
{
    const passwd* user = getpwnam("skerrotest");
    if (!user || ::geteuid() != 0)
        GTEST_SKIP() << "needs root and the account skerrotest";
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    ASSERT_EQ(0, ::chmod(home.Home().c_str(), 0750));
    const std::string tree = home.Tree();
    ASSERT_EQ(0, ::chmod(home.Base().c_str(), 0755));
    ASSERT_EQ(0, ::chmod(tree.c_str(), 0755));
    CTempAgentHome::WriteFile(tree + "/plain.txt", "plain\n");
    CTempAgentHome::WriteFile(tree + "/stub.txt", std::string(5000, 's'));
    ASSERT_EQ(0, ::chmod((tree + "/plain.txt").c_str(), 0644));
    ASSERT_EQ(0, ::chmod((tree + "/stub.txt").c_str(), 0644));
    ASSERT_EQ(0, home.Hsm({"stub", tree + "/stub.txt"})) << home.Err();
    const RunAsUser as = {user->pw_uid, user->pw_gid};
    const struct
    {
        const char* file;
        std::string err;  // standard error, whole
    } cases[] = {
        {"plain.txt", "skerro-hsm recall: [" + tree + "/plain.txt] is not a stub\n"},
        // A stub whose open state the user cannot learn: why under "cause:", who can under "what to do:".
        {"stub.txt", "skerro-hsm recall: [" + tree + "/stub.txt] is not recalled and stays as it is\n  cause: Whether [" + tree +
                         "/stub.txt] is open in another process cannot be told: a user may not look into other users' processes\n"
                         "  what to do: Run the command as root (the file's owner).\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        std::string out, err;
        EXPECT_EQ(1, RunProgram({SKERRO_HSM_TOOL_PROGRAM, "recall", tree + "/" + c.file}, out, err, &as));
        EXPECT_EQ(c.err, err);
        EXPECT_EQ("", out);
    }
    // Root is told the same of the file that is no stub.
    EXPECT_EQ(1, home.Hsm({"recall", tree + "/plain.txt"}));
    EXPECT_EQ(cases[0].err, home.Err());
    EXPECT_EQ("plain\n", CTempAgentHome::ReadFile(tree + "/plain.txt"));
}

// A file the agent cannot keep a copy of is left as it is: the headline says so, the next line
// says where the copy could not be kept, and the system's reason follows once.
TEST(AcceptanceHsmToolWords, AStubWhoseCopyCannotBeKeptSaysWhereAndWhyOnce)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting over the agent home needs root";
    const struct
    {
        const char* name;
        std::function<std::string(const std::string& home)> mount;
        const char* reason;
    } cases[] = {
        {"a read-only agent home", [](const std::string& home) { return BindMount(home, home, true); }, "Read-only file system"},
        {"a full agent home",
         [](const std::string& home) {
             if (::mount("tmpfs", home.c_str(), "tmpfs", 0, "size=64k,mode=0750") != 0)
                 return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
             // An agent home's server folder, then the file system filled.
             if (::mkdir((home + "/Server").c_str(), 0750) != 0)
                 return std::string("cannot make the server folder: ") + std::strerror(errno);
             return AcceptanceHome::FillFileSystem(home);
         },
         "No space left on device"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AcceptanceHome home;
        ASSERT_TRUE(home.MakeHome());
        const std::string file = home.Tree() + "/f.txt";
        CTempAgentHome::WriteFile(file, std::string(20000, 'f'));
        const SMountedRun run = RunWithMounts([&]() { return c.mount(home.Home()); },
                                              [&](std::string& out, std::string& err) {
                                                  return RunProgram({SKERRO_HSM_TOOL_PROGRAM, "stub", file}, out, err);
                                              });
        if (run.skipped)
            GTEST_SKIP() << run.why;
        ASSERT_EQ("", run.why);
        EXPECT_EQ(1, run.code) << run.err;
        EXPECT_EQ(0u, run.err.find("skerro-hsm stub: [" + file + "] is not stubbed and keeps its data\n"
                                   "  cause: No copy of its data could be kept in the archive store [" + home.Home() +
                                   "/HSM/archive]\n  cause: "))
            << run.err;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(run.err, c.reason)) << run.err;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(run.err, "what to do:")) << run.err;
        EXPECT_EQ("", run.out);
        EXPECT_EQ(std::string(20000, 'f'), CTempAgentHome::ReadFile(file));
    }
}

// A user who may not read the seals is told which seal once: the line that only says that the
// seal cannot be read gives way to the one that says why.
TEST(AcceptanceHsmToolWords, ASealAUserMayNotReadIsNamedOnce)
{
    const passwd* user = getpwnam("skerrotest");
    if (!user || ::geteuid() != 0)
        GTEST_SKIP() << "needs root and the account skerrotest";
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    const std::string tree = home.Tree();
    CTempAgentHome::WriteFile(tree + "/plain.txt", "plain\n");
    CTempAgentHome::WriteFile(tree + "/stub.txt", std::string(5000, 's'));
    ASSERT_EQ(0, home.Hsm({"stub", tree + "/stub.txt"})) << home.Err();
    ASSERT_EQ(0, ::chmod(home.Base().c_str(), 0755));
    ASSERT_EQ(0, ::chmod(home.Home().c_str(), 0755));
    ASSERT_EQ(0, ::chmod((home.Home() + "/HSM").c_str(), 0750));
    ASSERT_EQ(0, ::chown(tree.c_str(), user->pw_uid, user->pw_gid));
    ASSERT_EQ(0, ::mkdir((tree + "/cache").c_str(), 0755));
    for (const char* name : {"plain.txt", "stub.txt", "cache"})
        ASSERT_EQ(0, ::chown((tree + "/" + name).c_str(), user->pw_uid, user->pw_gid));
    const RunAsUser as = {user->pw_uid, user->pw_gid};
    const struct
    {
        std::vector<std::string> argv;
        std::string first;  // how standard error begins
    } cases[] = {
        {{"stub", tree + "/plain.txt"}, "skerro-hsm stub: [" + tree + "/plain.txt] is not stubbed and keeps its data\n"},
        {{"recall", tree + "/stub.txt"}, "skerro-hsm recall: [" + tree + "/stub.txt] is not recalled: its seal cannot be read: "},
        {{"cache-entry", tree + "/stub.txt", "--root", tree + "/cache"}, "skerro-hsm cache-entry: [" + tree + "/stub.txt] "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argv[0]);
        std::vector<std::string> argv = {SKERRO_HSM_TOOL_PROGRAM};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        std::string out, err;
        EXPECT_EQ(1, RunProgram(argv, out, err, &as));
        EXPECT_EQ(0u, err.find(c.first)) << err;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(err, "/HSM/seals/")) << err;
        EXPECT_EQ(1u, AcceptanceHome::CountOf(err, "Permission denied")) << err;
        EXPECT_EQ(0u, AcceptanceHome::CountOf(err, "cannot be read\n")) << err;
        EXPECT_EQ("", out);
    }
    EXPECT_EQ("plain\n", CTempAgentHome::ReadFile(tree + "/plain.txt"));
}

// Every command that names a file says the same of a file that is not there, of a symbolic link
// (one link, no loop: never followed) and of the user's own file whose mode keeps the user out,
// with what its owner can do about it; nothing is made or changed.
TEST(AcceptanceHsmToolWords, EveryCommandSaysTheSameOfAMissingFileALinkAndTheUsersOwnLockedFile)
{
    const passwd* user = getpwnam("skerrotest");
    if (!user || ::geteuid() != 0)
        GTEST_SKIP() << "needs root and the account skerrotest";
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    const std::string base = home.Base();
    ASSERT_EQ(0, ::chmod(base.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(home.Home().c_str(), 0755));
    const std::string mine = base + "/mine";
    const std::string cache = base + "/cache";
    ASSERT_EQ(0, ::mkdir(mine.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(cache.c_str(), 0755));
    ASSERT_EQ(0, ::chown(mine.c_str(), user->pw_uid, user->pw_gid));
    CTempAgentHome::WriteFile(base + "/lk", "l\n");
    ASSERT_EQ(0, ::symlink("lk", (base + "/sl").c_str()));
    CTempAgentHome::WriteFile(mine + "/r", "r\n");
    CTempAgentHome::WriteFile(mine + "/w", "w\n");
    ASSERT_EQ(0, ::chown((mine + "/r").c_str(), user->pw_uid, user->pw_gid));
    ASSERT_EQ(0, ::chown((mine + "/w").c_str(), user->pw_uid, user->pw_gid));
    ASSERT_EQ(0, ::chmod((mine + "/r").c_str(), 0444));
    ASSERT_EQ(0, ::chmod((mine + "/w").c_str(), 0200));
    const RunAsUser as = {user->pw_uid, user->pw_gid};
    const struct
    {
        const char* command;
        const char* notDone;
    } commands[] = {{"stub", "nothing is stubbed"}, {"recall", "nothing is recalled"}, {"cache-entry", "nothing is put into the stub cache"}};
    for (const auto& command : commands)
    {
        const std::string said = std::string("skerro-hsm ") + command.command + ": ";
        const struct
        {
            std::string file;
            bool bAsUser;
            std::string err;  // standard error, whole
        } cases[] = {
            {base + "/nothere", false, said + "[" + base + "/nothere] does not exist\n"},
            {base + "/nodir/x", false, said + "[" + base + "/nodir/x] does not exist\n"},
            {base + "/sl", false, said + "[" + base + "/sl] is a symbolic link: " + command.notDone + "\n"},
            // Stubbing writes the file; recall and cache-entry read it first.
            {mine + (std::string(command.command) == "stub" ? "/r" : "/w"), true,
             std::string(command.command) == "stub"
                 ? said + "[" + mine + "/r] cannot be written by the user running the command (Permission denied)\n"
                          "  what to do: Make the file writable for its owner (chmod u+w " + mine + "/r) and run the command again.\n"
                 : said + "[" + mine + "/w] cannot be read by the user running the command (Permission denied)\n"
                          "  what to do: Make the file readable for its owner (chmod u+r " + mine + "/w) and run the command again.\n"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(command.command) + " " + c.file);
            std::vector<std::string> argv = {SKERRO_HSM_TOOL_PROGRAM, command.command, c.file};
            if (std::string(command.command) == "cache-entry")
                argv.insert(argv.end(), {"--root", cache});
            std::string out, err;
            EXPECT_EQ(1, RunProgram(argv, out, err, c.bAsUser ? &as : nullptr));
            EXPECT_EQ(c.err, err);
            EXPECT_EQ("", out);
        }
    }
    EXPECT_EQ("l\n", CTempAgentHome::ReadFile(base + "/lk"));
    EXPECT_EQ("r\n", CTempAgentHome::ReadFile(mine + "/r"));
    EXPECT_EQ(std::set<std::string>{cache}, AcceptanceHome::TreePaths(cache)) << "something was put into the stub cache";
}

// The usage says what cache-entry writes: the stub's record, not the file's data, after 1000 "#"
// bytes with --offset-1000; the archive copy is not looked at, so an entry is made for a stub
// whose copy is gone (its recall fails).
TEST(AcceptanceHsmToolWords, TheUsageSaysWhatACacheEntryHolds)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    ASSERT_EQ(0, home.Hsm({"--help"}));
    const std::string usage = home.Out();
    for (const char* said : {"writes the stub's record", "not the file's data", "--offset-1000 writes 1000 \"#\" bytes before the record",
                             "the archive copy is not looked at"})
        EXPECT_NE(std::string::npos, usage.find(said)) << said << "\n" << usage;
    const std::string file = home.Tree() + "/z1";
    const std::string cache = home.Base() + "/cache";
    ASSERT_EQ(0, ::mkdir(cache.c_str(), 0755));
    CTempAgentHome::WriteFile(file, std::string(9000, 'z'));
    ASSERT_EQ(0, home.Hsm({"stub", file})) << home.Err();
    std::error_code code;
    for (const auto& copy : std::filesystem::directory_iterator(home.Home() + "/HSM/archive", code))
        std::filesystem::remove(copy.path(), code);
    ASSERT_FALSE(code) << code.message();
    char record[4096];
    const ssize_t n = ::getxattr(file.c_str(), "user.PSTUB", record, sizeof record);
    ASSERT_GT(n, 0) << std::strerror(errno);
    ASSERT_EQ(0, home.Hsm({"cache-entry", file, "--root", cache, "--offset-1000"})) << home.Err();
    const std::string entry = home.Out().substr(0, home.Out().find('\n'));
    EXPECT_EQ(std::string(1000, '#') + std::string(record, size_t(n)), CTempAgentHome::ReadFile(entry));
    EXPECT_EQ(1, home.Hsm({"recall", file}));
}

// Without a stub cache root set, cache-entry says the one thing wrong: of a file that has no cache
// entry whatever the root (no stub, not there, a folder) it names the file, with no word of the
// root; only of a stub does it ask for the root. Nothing is made.
TEST(AcceptanceHsmToolWords, CacheEntryWithoutARootNamesTheFileThatIsNoStub)
{
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    const std::string tree = home.Tree();
    CTempAgentHome::WriteFile(tree + "/plain.txt", "plain\n");
    CTempAgentHome::WriteFile(tree + "/stub.txt", std::string(5000, 's'));
    ASSERT_EQ(0, ::mkdir((tree + "/folder").c_str(), 0755));
    ASSERT_EQ(0, home.Hsm({"stub", tree + "/stub.txt"})) << home.Err();
    const std::set<std::string> before = AcceptanceHome::TreePaths(home.Base());
    const struct
    {
        const char* name;
        std::string err;  // standard error, whole
    } cases[] = {
        {"plain.txt", "skerro-hsm cache-entry: [" + tree + "/plain.txt] is not a stub\n"},
        {"none.txt", "skerro-hsm cache-entry: [" + tree + "/none.txt] does not exist\n"},
        {"folder", "skerro-hsm cache-entry: [" + tree + "/folder] "},
        {"stub.txt", "skerro-hsm cache-entry: no stub cache: give --root or set it with skerro-admin setting set --section HSM "
                     "StubCacheRoot=<dir>\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1, home.Hsm({"cache-entry", tree + "/" + c.name}));
        EXPECT_EQ(0u, home.Err().find(c.err)) << home.Err();
        if (std::string(c.name) != "stub.txt")
            EXPECT_EQ(std::string::npos, home.Err().find("root")) << home.Err();
        EXPECT_EQ("", home.Out());
    }
    EXPECT_EQ(before, AcceptanceHome::TreePaths(home.Base()));
}
