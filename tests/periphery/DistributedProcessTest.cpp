// Child processes run from an argument vector: what the Lustre changelog clearing relies on.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

TEST(DistributedProcess, ProgramsAreLookedForInAbsolutePathFoldersOnly)
{
    CTempAgentHome bin("skerro_argv");
    WriteEcho(bin.Path());
    std::string out, err;
    {
        periphery::EnvScope path("PATH", periphery::PathWith(bin.Path()));
        EXPECT_EQ(bin.Path() + "/argv-echo", QdProcess::FindProgram("argv-echo"));
    }
    // A relative folder of PATH (the working folder among them) is never searched.
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(0, chdir(bin.Path().c_str()));
    {
        periphery::EnvScope path("PATH", ".");
        EXPECT_EQ(-1, QdProcess::run({"argv-echo"}, out, err));
        EXPECT_NE(std::string::npos, err.find("not found")) << err;
    }
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_EQ(-1, QdProcess::run({}, out, err));
    EXPECT_EQ(0, QdProcess::run({"/bin/true"}, out, err));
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
            EXPECT_NE(std::string::npos, err.find("is not run as root")) << err;
        }
    }
    ASSERT_EQ(0, chmod(bin.Path().c_str(), 0700));
}

// A link to a program of root's in a folder others may write into is refused too (the link could
// be changed, or point at a program that starts another one through PATH); a program run as root
// gets root's PATH alone, never the user's environment.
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
        EXPECT_NE(std::string::npos, err.find("is not run as root")) << err;
        EXPECT_EQ("", out);
    }
    ASSERT_EQ(0, chmod(bin.Path().c_str(), 0755));
    periphery::EnvScope path("PATH", periphery::PathWith(bin.Path()));
    periphery::EnvScope preload("LD_LIBRARY_PATH", bin.Path());
    EXPECT_EQ(0, QdProcess::run({"show-env"}, out, err, QdProcess::kRegainRoot)) << err;
    EXPECT_EQ("PATH=/usr/sbin:/usr/bin:/sbin:/bin\n", out);
    // Without the option the program gets the environment as it is.
    EXPECT_EQ(0, QdProcess::run({"show-env"}, out, err)) << err;
    EXPECT_NE(std::string::npos, out.find("LD_LIBRARY_PATH=" + bin.Path())) << out;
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
