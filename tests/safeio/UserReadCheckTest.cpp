// The read check of an impersonated scan answers as the user, wherever it is asked: on a walk
// thread (the user's file-system ids, no capability in effect) and inside a root file-access
// scope, where the thread itself reads as root. A thread that would read as root is told so
// instead of passing every file. Outside impersonation the check is off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/CRootFileAccess.h"
#include "Platform/ScanEngine/CUserReadCheck.h"
#include "support/ChildProcess.h"

namespace
{
bool MakeFile(const std::string& path, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "data", 4) == 4;
    return ::close(fd) == 0 && written && ::chmod(path.c_str(), mode) == 0;
}

bool Opens(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}
}  // namespace

TEST(UserReadCheck, AnswersAsTheUserOnTheWalkAndInsideARootScope)
{
    if (!CanDropPrivileges())
        GTEST_SKIP() << "needs root and the account nobody";
    EXPECT_FALSE(CUserReadCheck().IsActive()) << "a scan that is not impersonated checks nothing";
    char folder[] = "/tmp/skerro_userread_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    ASSERT_EQ(0, ::chmod(folder, 0711));
    const std::string secret = std::string(folder) + "/root-only";
    const std::string open = std::string(folder) + "/readable";
    ASSERT_TRUE(MakeFile(secret, 0600));
    ASSERT_TRUE(MakeFile(open, 0644));

    const ChildResult result = RunInChild([&]() -> std::string {
        const struct passwd* user = ::getpwnam("nobody");
        // As an impersonated scan switches: effective ids the user's, root the real and saved id.
        if (!user || ::setgroups(0, nullptr) != 0 || ::setresgid(0, user->pw_gid, 0) != 0 ||
            ::setresuid(0, user->pw_uid, 0) != 0)
            return "switch failed";
        const CUserReadCheck check;
        if (!check.IsActive())
            return "check off while impersonated";
        std::string out;
        // The walk: the thread's own access is the user's.
        out += check.CheckThread().IsError() ? "walk:refused " : "walk:ok ";
        // The user may pass the folder, not list it: O_PATH, as a walk reaches a folder it passes.
        const int folderFd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
        out += "secret:" + std::to_string(check.Check(folderFd, "root-only")) + " ";
        out += "open:" + std::to_string(check.Check(folderFd, "readable")) + " ";
        ::close(folderFd);
        {
            // Inside a root scope the thread reads root's file itself (control), is no thread to
            // walk with, and the check still answers as the user.
            CRootFileAccess rootAccess;
            out += Opens(secret) ? "scope:root " : "scope:user ";
            out += check.CheckThread().IsError() ? "scopewalk:refused " : "scopewalk:ok ";
            out += "scopesecret:" + std::to_string(check.CheckPath(secret)) + " ";
            out += "scopeopen:" + std::to_string(check.CheckPath(open)) + " ";
            out += Opens(secret) ? "after:root " : "after:user ";
        }
        out += "end:" + std::to_string(check.CheckPath(secret));
        out += check.RefusalText().find("user nobody (uid " + std::to_string(user->pw_uid) + ")") != std::string::npos
                   ? " named"
                   : " unnamed:" + check.RefusalText();
        return out;
    });
    ::unlink(secret.c_str());
    ::unlink(open.c_str());
    ::rmdir(folder);
    ASSERT_TRUE(result.finished);
    const std::string denied = std::to_string(EACCES);
    EXPECT_EQ("walk:ok secret:" + denied + " open:0 scope:root scopewalk:refused scopesecret:" + denied +
                  " scopeopen:0 after:root end:" + denied + " named",
              result.text);
}
