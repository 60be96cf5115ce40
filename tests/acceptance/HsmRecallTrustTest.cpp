// skerro-hsm recall, run as root, on a file a user marked as a stub himself: the mark names the
// archive copy of a root-only file, but the agent's record says that copy was made of another
// file, so the recall is refused, the user's file keeps what it holds and the message tells
// nothing of the archived data. The genuine stub still recalls.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "AcceptanceHome.h"
#include "Platform/HSM/KJHSMStubData.h"
#include "Platform/HSM/KJHSMStubIdentity.h"
#include "support/CTempAgentHome.h"
#include "unixjob/PermissionFixture.h"

namespace
{
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST(AcceptanceHsmRecallTrust, AUsersForgedStubMarkGetsNoArchivedData)
{
    REQUIRE_TEST_USER(user);
    AcceptanceHome home;
    ASSERT_TRUE(home.MakeHome());
    // Root's file, readable by root only, becomes a stub; its data is in the archive store.
    const std::string secret = home.Tree() + "/secret.dat";
    std::string data;
    for (int i = 0; data.size() < 54321; ++i)
        data += "root-only line " + std::to_string(i) + "\n";
    data.resize(54321);
    CTempAgentHome::WriteFile(secret, data);
    ASSERT_EQ(0, chmod(secret.c_str(), 0600));
    ASSERT_EQ(0, home.Hsm({"stub", secret, "--ref2", "77", "--ref3", "88"})) << home.Err();

    // The user's own folder and file.
    ASSERT_EQ(0, chmod(home.Base().c_str(), 0711));
    const std::string folder = home.Base() + "/user";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, chown(folder.c_str(), user.uid, user.gid));
    const std::string mine = folder + "/mine.dat";
    const std::string own = "the user's own data\n";
    // As the user: the file, and a mark that names it and the archive copy of root's stub (its
    // reference is the stubbing command's, as a user can guess it).
    const int forged = permission::InChild([&] {
        if (!permission::BecomeUser(user))
            return 1;
        CTempAgentHome::WriteFile(mine, own);
        ReparseData mark;
        mark.stubType = 2;
        mark.archiveRef1 = 2;
        mark.archiveRef2 = 77;
        mark.archiveRef3 = 88;
        struct stat status;
        if (lstat(mine.c_str(), &status) != 0)
            return 2;
        KJHSMStubIdentity::Record(status, mark);
        std::string blob;
        if (!KJHSMStubData::Format(mark, blob))
            return 3;
        return setxattr(mine.c_str(), KJHSMStubData::kAttributeName, blob.data(), blob.size(), 0) == 0 ? 0 : 4;
    });
    ASSERT_EQ(0, forged);

    EXPECT_EQ(1, home.Hsm({"recall", mine}));
    const std::string said = home.Err();
    EXPECT_TRUE(Contains(said, "[" + mine + "] is not recalled: ")) << said;
    EXPECT_FALSE(Contains(said, "54321")) << "the archived data's size was told: " << said;
    EXPECT_FALSE(Contains(said, "/HSM/archive")) << "the archive copy was named: " << said;
    EXPECT_TRUE(own == CTempAgentHome::ReadFile(mine)) << "the user's file got data it never had";

    // The genuine stub gets its data back.
    ASSERT_EQ(0, home.Hsm({"recall", secret})) << home.Err();
    EXPECT_TRUE(data == CTempAgentHome::ReadFile(secret));
}
