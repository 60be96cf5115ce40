// The agent home holds settings, job tokens and plug-ins: a home that anybody but root or the
// agent's own account could change, or put another folder in the place of, is refused, and nothing
// is made in it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "support/CTempAgentHome.h"

TEST(AgentHomeTrust, OnlyAHomeNobodyElseCanChangeIsUsed)
{
    const struct passwd* user = getpwnam("skerrotest");
    if (geteuid() != 0 || !user)
        GTEST_SKIP() << "needs root and the account skerrotest";
    const uid_t uid = user->pw_uid;
    CTempAgentHome scratch("skerro_hometrust");
    const std::string base = scratch.Path();
    // Makes one folder and returns its path, so that the table below can create homes while it is
    // being filled. The chmod is needed because the umask may cut mkdir's mode. The checks are
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    auto folder = [&](const std::string& name, mode_t mode, uid_t owner = 0) {
        const std::string path = base + "/" + name;
        EXPECT_EQ(0, mkdir(path.c_str(), 0700)) << path;
        EXPECT_EQ(0, chmod(path.c_str(), mode));
        EXPECT_EQ(0, chown(path.c_str(), owner, 0));
        return path;
    };
    // These parents must exist before the rows are built. In a folder with the sticky bit only
    // root, the folder's owner or an entry's owner can rename or remove the entry, so 01777 is
    // accepted as a parent while the group-writable 0775 is refused.
    folder("shared", 01777);
    folder("user", 0755, uid);
    folder("team", 0775);
    struct Row
    {
        const char* name;
        // The two homes ending in /new are plain paths that are not created here, so the answer
        // for them has to come from the folder above.
        std::string home;
        const char* reason;  // nullptr: used
    } rows[] = {
        {"root's home", folder("good", 0750), nullptr},
        {"root's home in a shared sticky folder", folder("shared/root", 0750), nullptr},
        {"a home still to be made in a shared sticky folder", base + "/shared/new", nullptr},
        {"a group-writable home", folder("grouphome", 0770), "is writable by its group"},
        {"a user's home", folder("userhome", 0750, uid), "is owned by skerrotest"},
        {"root's home in a user's folder", folder("user/home", 0750), "is owned by skerrotest"},
        {"a home still to be made in a user's folder", base + "/user/new", "is owned by skerrotest"},
        {"root's home in a group-writable folder", folder("team/home", 0750), "is writable by its group"},
        {"a user's home in a shared sticky folder", folder("shared/user", 0750, uid), "owned by skerrotest"},
    };
    // The value is copied at once because a later setenv may invalidate the pointer from getenv.
    const char* previous = getenv("SKERRO_HOME");
    const std::string restore = previous ? previous : "";
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        setenv("SKERRO_HOME", row.home.c_str(), 1);
        // Both calls run while the variable names the row's home; it is put back before the
        // checks.
        const CZuError root = CAgentHome::CheckRoot();
        const CZuError made = CAgentHome::EnsureFolder(CAgentHome::LogDirectory());
        setenv("SKERRO_HOME", restore.c_str(), 1);
        if (!row.reason)
        {
            EXPECT_FALSE(root.IsError()) << root.AsString();
            EXPECT_FALSE(made.IsError()) << made.AsString();
            continue;
        }
        EXPECT_TRUE(FXErrorUtil::IsWin32(root, FXWin32::kAccessDenied)) << root.AsString();
        const std::string text = root.AsString(eErrorOutputText);
        // The message must name the configured home even where the folder above it is the cause.
        EXPECT_NE(std::string::npos, text.find("The agent home [" + row.home + "]")) << text;
        EXPECT_NE(std::string::npos, text.find(row.reason)) << text;
        EXPECT_TRUE(made.IsError());
        EXPECT_FALSE(CTempAgentHome::Exists(row.home + "/Log")) << "a folder was made in a refused home";
    }
}
