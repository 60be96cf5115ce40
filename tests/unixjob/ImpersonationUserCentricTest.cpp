/*
 * Drives the user-centric impersonation of a scan job and checks what it leaves behind: the
 * process ids, the uid stored in the bag, the info file and the grant count. The fixture prepares
 * a configured job, its result folder and the switch in the bag; each test then runs a
 * CScanJobFileSystemUnix on that job. The successful switch happens in a forked child, while the
 * refusals run in the test process itself.
 */
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "fsjob/FsJobFixture.h"
#include "unixjob/PermissionFixture.h"

using namespace fsjob;
using namespace permission;

class ImpersonationUserCentricTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        ASSERT_FALSE(Parse(Standard()).IsError());
        ASSERT_FALSE(job->Configure().IsError());
        job->EndAliveThread();
        info = job->GetResultFolderForSubclient() + "/UserCentricInfo.qdf";
        ASSERT_FALSE(CAgentHome::EnsureFolder(job->GetResultFolderForSubclient()).IsError());
        Bag()->Write("SC:UserCentricClientImpersonate", true);
    }
    std::string info;
};

TEST_F(ImpersonationUserCentricTest, NamedUserIsRecordedAndImpersonatedUntilTheRevert)
{
    REQUIRE_TEST_USER(user);
    // A link planted in place of the info file is replaced, never written through.
    const std::string target = home.Path() + "/target";
    CTempAgentHome::WriteFile(target, "keep");
    ASSERT_EQ(0, ::symlink(target.c_str(), info.c_str()));
    const int result = InChild([&]() {
        CScanJobFileSystemUnix half(job.get());
        if (half.ImpersonateForUserCentricClient(kTestUser).IsError())
            return 1;
        uid_t r, e, s;
        getresuid(&r, &e, &s);
        uint32_t stored = 0;
        // Only the effective uid may change. Real and saved ids must still be 0, since a process
        // that gave those up as well could not return to root in the revert below.
        if (e != user.uid || r != 0 || s != 0 || Bag()->Read("SC:UserCentricClientImpersonateUid", stored).IsError() ||
            stored != user.uid || half.GetImpersonateUid() != user.uid)
            return 2;
        // A second call while a user is set changes nothing.
        if (half.ImpersonateForUserCentricClient("root").IsError() || half.GetImpersonateUid() != user.uid)
            return 3;
        if (half.RevertImpersonation().IsError())
            return 5;
        getresuid(&r, &e, &s);
        return (r == 0 && e == 0 && s == 0 && half.GetGrantCount() == 0) ? 0 : 4;
    });
    EXPECT_EQ(0, result);
    // The child's changes to the bag and to its ids ended with it, but the file it wrote is on
    // disk, so the parent can check it here.
    EXPECT_EQ(std::string(kTestUser) + "\n", CTempAgentHome::ReadFile(info));
    EXPECT_EQ("keep", CTempAgentHome::ReadFile(target));
}

TEST_F(ImpersonationUserCentricTest, RefusalsAndThePreScan)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a process that is not root never impersonates";
    CScanJobFileSystemUnix half(job.get());
    CZuError error = half.ImpersonateForUserCentricClient("");
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
    EXPECT_NE(std::string::npos, error.AsString().find("User name is empty for impersonation"));

    error = half.ImpersonateForUserCentricClient("no_such_user_x9");
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed));
    EXPECT_NE(std::string::npos, error.AsString().find("User [no_such_user_x9] doesn't exist"));
    // The name is recorded even though the account lookup fails, so the file alone does not prove
    // that a switch took place.
    EXPECT_EQ("no_such_user_x9\n", CTempAgentHome::ReadFile(info));
    EXPECT_EQ(0u, half.GetImpersonateUid());

    // The pre-scan writes no info file.
    ::unlink(info.c_str());
    // The refused call above left the file behind; without the unlink the last check would find
    // that old one.
    Bag()->Write("Mode:idPreScan", true);
    EXPECT_TRUE(half.ImpersonateForUserCentricClient("no_such_user_x9").IsError());
    EXPECT_FALSE(FXFile::DoesFileExist(info));
}
