// Child processes run from an argument vector: what the Lustre changelog clearing relies on.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Services/QdProcess.h"
#include "support/ChildProcess.h"
#include "support/CTempAgentHome.h"
#include "periphery/DistributedEnvScope.h"

namespace
{

// A program that prints each argument on its own line in brackets.
std::string WriteEcho(const std::string& folder)
{
    const std::string path = folder + "/argv-echo";
    CTempAgentHome::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\necho err >&2\nexit 3\n");
    chmod(path.c_str(), 0755);
    return path;
}
}  // namespace

TEST(DistributedProcess, ArgumentsReachTheProgramExactlyAsGiven)
{
    CTempAgentHome bin("skerro_argv");
    WriteEcho(bin.Path());
    periphery::EnvScope path("PATH", periphery::PathWith(bin.Path()));
    std::string out, err;
    // Texts a shell would act on reach the program untouched.
    const int rc = QdProcess::run({"argv-echo", "a;touch " + bin.Path() + "/owned", "$(id)", "two words", ""}, out, err);
    EXPECT_EQ(3, rc);
    EXPECT_EQ("[a;touch " + bin.Path() + "/owned]\n[$(id)]\n[two words]\n[]\n", out);
    EXPECT_EQ("err\n", err);
    EXPECT_NE(0, access((bin.Path() + "/owned").c_str(), F_OK));
}

// Only absolute folders of PATH are searched: an empty entry, "." or a relative folder never, so
// a program is never taken from wherever the agent happens to work; a relative name with "/" is
// refused for the same reason.
TEST(DistributedProcess, ProgramsAreLookedForInAbsolutePathFoldersOnly)
{
    CTempAgentHome bin("skerro_argv");
    ASSERT_EQ(0, ::mkdir((bin.Path() + "/bin").c_str(), 0755));
    WriteEcho(bin.Path() + "/bin");
    std::string out, err, file;
    {
        periphery::EnvScope path("PATH", periphery::PathWith(bin.Path() + "/bin"));
        ASSERT_FALSE(QdProcess::FindProgram("argv-echo", file).IsError());
        char* real = realpath((bin.Path() + "/bin/argv-echo").c_str(), nullptr);
        ASSERT_NE(nullptr, real);
        EXPECT_EQ(std::string(real), file);
        free(real);
    }
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(0, chdir((bin.Path() + "/bin").c_str()));
    // Each of these would name the folder of the program, relative to the working folder.
    for (const char* entries : {".", "", ":", "::.:", "./", "../bin"})
    {
        SCOPED_TRACE(std::string("PATH=") + entries);
        periphery::EnvScope path("PATH", entries);
        EXPECT_EQ(-1, QdProcess::run({"argv-echo"}, out, err));
        EXPECT_NE(std::string::npos, err.find("Program [argv-echo] not found")) << err;
        EXPECT_TRUE(FXErrorUtil::IsWin32(QdProcess::FindProgram("argv-echo", file), FXWin32::kFileNotFound));
    }
    for (const char* name : {"./argv-echo", "../bin/argv-echo"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(-1, QdProcess::run({name}, out, err));
        EXPECT_NE(std::string::npos, err.find("is not an absolute path")) << err;
    }
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(-1, QdProcess::run({}, out, err));
    EXPECT_EQ(0, QdProcess::run({"/bin/true"}, out, err));
}

// Every program the agent runs is checked before it runs, whoever asks: one whose file or folder
// someone other than root or the agent's account may change, or that another account owns, is
// refused with an error naming it, and nothing runs; the same program, as it should be, runs.
TEST(DistributedProcess, ProgramsOthersMayChangeAreRefused)
{
    CTempAgentHome base("skerro_argv");
    const std::string bin = base.Path() + "/bin";
    const std::string marker = base.Path() + "/ran";
    const std::string program = bin + "/helper";
    const passwd* nobody = getpwnam("nobody");
    struct Row
    {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
        bool bOtherOwner;   // the file belongs to another account (needs root to arrange)
        bool bLinkOut;      // the name is a link to the program in a folder others may write into
        const char* reason; // empty: the program runs
    };
    const Row rows[] = {
        {"as it should be", 0755, 0755, false, false, ""},
        {"file writable by its group", 0755, 0775, false, false, "writable by its group"},
        {"file writable by others", 0755, 0757, false, false, "writable by others"},
        {"file of another account", 0755, 0755, true, false, "owned by nobody"},
        {"folder writable by its group", 0775, 0755, false, false, "is writable by its group"},
        {"folder writable by others", 0777, 0755, false, false, "is writable by others"},
        {"link to a program in an open folder", 0755, 0755, false, true, "is writable by others"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        if (row.bOtherOwner && (geteuid() != 0 || !nobody))
            continue;  // only root can give a file to another account
        std::filesystem::remove_all(bin);
        ::unlink(marker.c_str());
        ASSERT_EQ(0, ::mkdir(bin.c_str(), 0755));
        std::string target = program;
        if (row.bLinkOut)
        {
            const std::string open = base.Path() + "/open";
            std::filesystem::remove_all(open);
            ASSERT_EQ(0, ::mkdir(open.c_str(), 0755));
            ASSERT_EQ(0, ::chmod(open.c_str(), 0777));
            target = open + "/helper";
            ASSERT_EQ(0, ::symlink(target.c_str(), program.c_str()));
        }
        CTempAgentHome::WriteFile(target, "#!/bin/sh\n: > '" + marker + "'\n");
        ASSERT_EQ(0, ::chmod(target.c_str(), row.fileMode));
        if (row.bOtherOwner)
            ASSERT_EQ(0, ::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid));
        ASSERT_EQ(0, ::chmod(bin.c_str(), row.folderMode));
        periphery::EnvScope path("PATH", periphery::PathWith(bin));
        std::string out, err;
        const int rc = QdProcess::run({"helper"}, out, err);
        if (std::string(row.reason).empty())
        {
            EXPECT_EQ(0, rc) << err;
            EXPECT_EQ(0, ::access(marker.c_str(), F_OK));
            continue;
        }
        EXPECT_EQ(-1, rc);
        EXPECT_NE(std::string::npos, err.find("Program [" + program + "] is refused")) << err;
        EXPECT_NE(std::string::npos, err.find(row.reason)) << err;
        EXPECT_NE(0, ::access(marker.c_str(), F_OK)) << "the refused program ran";
        std::string file;
        EXPECT_TRUE(FXErrorUtil::IsWin32(QdProcess::FindProgram("helper", file), FXWin32::kAccessDenied));
        // A program found first and refused is never replaced by one of a later folder of PATH.
        periphery::EnvScope later("PATH", bin + ":/usr/bin:/bin");
        EXPECT_EQ(-1, QdProcess::run({"helper"}, out, err));
    }
}

// A program that would run as root must lie in a folder root alone may change: one another user
// could write into is refused before anything runs; the same program in a folder of root's runs.
TEST(DistributedProcess, ProgramsRunAsRootOnlyFromFoldersRootAloneMayChange)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the check applies to a process that can be root";
    CTempAgentHome bin("skerro_argv");
    WriteEcho(bin.Path());
    std::string out, err;
    for (mode_t mode : {mode_t(0777), mode_t(0775), mode_t(0755)})
    {
        SCOPED_TRACE(mode);
        ASSERT_EQ(0, chmod(bin.Path().c_str(), mode));
        periphery::EnvScope path("PATH", periphery::PathWith(bin.Path()));
        const int rc = QdProcess::run({"argv-echo", "x"}, out, err, QdProcess::kRegainRoot);
        if (mode == 0755)
        {
            EXPECT_EQ(3, rc) << err;
            EXPECT_EQ("[x]\n", out);
        }
        else
        {
            EXPECT_EQ(-1, rc);
            EXPECT_EQ("", out);
            EXPECT_NE(std::string::npos, err.find("is refused")) << err;
        }
    }
    ASSERT_EQ(0, chmod(bin.Path().c_str(), 0700));
}

// A link to a program of root's in a folder others may write into is refused too (the link could
// be changed, or point at a program that starts another one through PATH); a program run as root
// gets root's PATH alone, never the agent's or a user's environment.
TEST(DistributedProcess, ProgramsRunAsRootNeitherThroughLinksInOpenFoldersNorWithTheUsersEnvironment)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the check applies to a process that can be root";
    CTempAgentHome bin("skerro_argv");
    ASSERT_EQ(0, symlink("/usr/bin/env", (bin.Path() + "/show-env").c_str()));
    std::string out, err;
    {
        ASSERT_EQ(0, chmod(bin.Path().c_str(), 0777));
        periphery::EnvScope path("PATH", periphery::PathWith(bin.Path()));
        EXPECT_EQ(-1, QdProcess::run({"show-env"}, out, err, QdProcess::kRegainRoot));
        EXPECT_NE(std::string::npos, err.find("is refused")) << err;
        EXPECT_EQ("", out);
    }
    ASSERT_EQ(0, chmod(bin.Path().c_str(), 0755));
    periphery::EnvScope path("PATH", periphery::PathWith(bin.Path()));
    periphery::EnvScope preload("LD_LIBRARY_PATH", bin.Path());
    EXPECT_EQ(0, QdProcess::run({"show-env"}, out, err, QdProcess::kRegainRoot)) << err;
    EXPECT_EQ("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n", out);
    // Without the option too: the program runs with root's ids here, and what it starts by name
    // is found through the PATH it gets.
    EXPECT_EQ(0, QdProcess::run({"show-env"}, out, err)) << err;
    EXPECT_EQ("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n", out);
    ASSERT_EQ(0, chmod(bin.Path().c_str(), 0700));
}

TEST(DistributedProcess, ChildRegainsRootOnlyWhenAskedWhileTheAgentRunsAsAUser)
{
    if (!CanDropPrivileges())
        GTEST_SKIP() << "needs root and the user nobody: the test drops to that user in a child process";
    struct passwd* nobody = getpwnam("nobody");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    // The agent's impersonation, in a child of the test: the user as real and effective id,
    // root kept as saved id. The child reports what `id -u` printed in both modes.
    const ChildResult child = RunInChild([&]() -> std::string {
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, 0) != 0 || setresuid(uid, uid, 0) != 0)
            return "cannot become the user";
        std::string asUser, asRoot, err;
        QdProcess::run({"id", "-u"}, asUser, err);
        QdProcess::run({"id", "-u"}, asRoot, err, QdProcess::kRegainRoot);
        return asUser + asRoot + std::to_string(geteuid()) + "\n";
    });
    ASSERT_TRUE(child.finished) << child.signal;
    const std::string& report = child.text;
    // Plain run as the user; the root run as root; the agent itself still the user afterwards.
    EXPECT_EQ(std::to_string(uid) + "\n0\n" + std::to_string(uid) + "\n", report);
}
