// While a user is impersonated (effective ids the user's, root the real and saved id), the
// agent's own files are read as root and a file of the protected content only as the user may.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/auto_handle.h"
#include "support/ChildProcess.h"

TEST(ImpersonatedRead, AgentFilesAsRootContentAsTheUser)
{
    if (!CanDropPrivileges())
        GTEST_SKIP() << "needs root and the account nobody";
    char folder[] = "/tmp/skerro_impread_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    ASSERT_EQ(0, ::chmod(folder, 0711));
    const std::string secret = std::string(folder) + "/root-only";
    {
        const int fd = ::open(secret.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(3, ::write(fd, "key", 3));
        ::close(fd);
    }
    const ChildResult result = RunInChild([&]() -> std::string {
        const struct passwd* user = ::getpwnam("nobody");
        if (!user || ::setgroups(0, nullptr) != 0 || ::setresgid(0, user->pw_gid, 0) != 0 ||
            ::setresuid(0, user->pw_uid, 0) != 0)
            return "switch failed";
        // Control: the plain open is refused to the user.
        if (::open(secret.c_str(), O_RDONLY) >= 0)
            return "the user opened the root-only file";
        std::string out;
        std::string text;
        const CZuError agent = FXFile::ReadWholeFile(secret, text, FXFile::eReadSmallFile);
        out += agent.IsError() ? "agent:refused " : "agent:" + text + " ";
        auto_handle fd;
        struct stat status;
        const CZuError content = FXFile::OpenForReading(secret, FXFile::eReadContent, fd, status);
        out += content.IsError() && FXErrorUtil::IsErrNo(content, EACCES) ? "content:EACCES" : "content:read";
        // The scope ended with the read: the thread has the user's access again.
        if (::open(secret.c_str(), O_RDONLY) >= 0)
            out += " leaked";
        return out;
    });
    ::unlink(secret.c_str());
    ::rmdir(folder);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ("agent:key content:EACCES", result.text);
}
