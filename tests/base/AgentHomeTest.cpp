/*
 * Asks CAgentHome::EnsureFolder for folders under a scratch root and checks both the returned
 * error and what is on disk. One folder is made from nothing; the others are planted first as a
 * link, an open folder, a plain file or another user's folder. The cases share the root, so each
 * needs a name of its own.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "support/CTempAgentHome.h"

// Folders of the agent home are made safely: never through a planted link, never into a folder
// that others may write or that another user made in our place.
TEST(CAgentHomeTest, EnsureFolderCreatesPrivateFoldersAndRefusesPlantedOnes)
{
    CTempAgentHome home("agenthome");
    ASSERT_FALSE(home.Path().empty());
    const std::string root = home.Path();

    const std::string made = root + "/a/b/c";
    ASSERT_FALSE(CAgentHome::EnsureFolder(made).IsError());
    struct stat st;
    ASSERT_EQ(0, lstat(made.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0750u, st.st_mode & 07777);
    EXPECT_FALSE(CAgentHome::EnsureFolder(made).IsError()) << "an existing own folder is fine";

    ASSERT_EQ(0, mkdir((root + "/target").c_str(), 0700));
    ASSERT_EQ(0, symlink((root + "/target").c_str(), (root + "/link").c_str()));
    EXPECT_TRUE(FXErrorUtil::IsWin32(CAgentHome::EnsureFolder(root + "/link"), FXWin32::kAccessDenied));
    EXPECT_TRUE(FXErrorUtil::IsWin32(CAgentHome::EnsureFolder(root + "/link/sub"), FXWin32::kAccessDenied));
    struct stat under;
    EXPECT_NE(0, lstat((root + "/target/sub").c_str(), &under)) << "nothing is created through the link";

    // The umask may cut the mode given to mkdir, so chmod sets the write bits that this case
    // depends on.
    ASSERT_EQ(0, mkdir((root + "/open").c_str(), 0700));
    ASSERT_EQ(0, chmod((root + "/open").c_str(), 0777));
    EXPECT_TRUE(FXErrorUtil::IsWin32(CAgentHome::EnsureFolder(root + "/open"), FXWin32::kAccessDenied));

    ASSERT_EQ(0, close(open((root + "/file").c_str(), O_CREAT | O_WRONLY, 0600)));
    // A plain file in the path is a system failure and keeps its errno kind, unlike the refusals
    // above.
    EXPECT_TRUE(FXErrorUtil::IsErrNo(CAgentHome::EnsureFolder(root + "/file/sub")));

    // Only root may give a folder to another user, so other accounts leave this case out.
    if (geteuid() == 0)
    {
        ASSERT_EQ(0, mkdir((root + "/theirs").c_str(), 0750));
        ASSERT_EQ(0, chown((root + "/theirs").c_str(), 65534, 65534));
        EXPECT_TRUE(FXErrorUtil::IsWin32(CAgentHome::EnsureFolder(root + "/theirs"), FXWin32::kAccessDenied));
    }
}
