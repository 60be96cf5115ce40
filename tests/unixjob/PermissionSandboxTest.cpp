#include <fcntl.h>

#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "fsjob/FsJobFixture.h"
#include "unixjob/PermissionFixture.h"

using namespace fsjob;
using namespace permission;

namespace
{
void MakeFile(const std::string& path, mode_t mode)
{
    CTempAgentHome::WriteFile(path, "x");
    ::chmod(path.c_str(), mode);
}

bool CreatesIn(const SUser& user, const std::string& folder)
{
    return CanOpenAs(user.uid, user.gid, folder + "/planted", O_WRONLY | O_CREAT);
}
}  // namespace

// The agent home as the job finds it, with links planted where the user could have put them.
class PermissionSandboxTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Parse(Standard()).IsError());
        job->contentHook = [](const std::string&) { return CZuError::Success(); };
        ASSERT_FALSE(job->Configure().IsError());
        job->EndAliveThread();
        agent = CAgentHome::Root();
        results = job->GetResultFolderForSubclient();
        outside = home.Path() + "/outside";
        ::mkdir(outside.c_str(), 0700);
        MakeFile(outside + "/target", 0600);
        for (const std::string& folder :
             {results, results + "/wu", CAgentHome::TempDirectory() + "/sub", CAgentHome::LogDirectory() + "/locks",
              agent + "/certificates", agent + "/Registry/Pumbrel/Instance001/Jobinfo",
              agent + "/Registry/Pumbrel/Instance001/Runtime", agent + "/AutoMount"})
            ASSERT_FALSE(CAgentHome::EnsureFolder(folder).IsError()) << folder;
        // The registry folders are open for search, as on a system.
        for (const char* folder : {"/Registry", "/Registry/Pumbrel", "/Registry/Pumbrel/Instance001"})
            ::chmod((agent + folder).c_str(), 0755);
        MakeFile(results + "/DCTot.qdf", 0640);
        MakeFile(results + "/wu/collect", 0640);
        MakeFile(CAgentHome::TempDirectory() + "/use_pumbrel_group", 0640);
        MakeFile(CAgentHome::LogDirectory() + "/skerro.log", 0640);
        MakeFile(CAgentHome::LogDirectory() + "/locks/qdcl.log", 0640);
        MakeFile(agent + "/certificates/key.pem", 0600);
        MakeFile(agent + "/Registry/.global.lock", 0600);
        MakeFile(agent + "/Registry/Pumbrel/Instance001/Jobinfo/.properties", 0600);
        MakeFile(agent + "/Registry/Pumbrel/Instance001/Runtime/.properties", 0600);
        for (const auto& link : {std::make_pair(outside + "/target", results + "/wu/link"),
                                 std::make_pair(outside, results + "/wu/dirlink"),
                                 std::make_pair(results, results + "/loop"),
                                 std::make_pair(outside + "/target", CAgentHome::TempDirectory() + "/sub/link"),
                                 std::make_pair(outside + "/target", agent + "/certificates/link"),
                                 std::make_pair(outside + "/target", CAgentHome::LogDirectory() + "/qdcl.log")})
            ASSERT_EQ(0, ::symlink(link.first.c_str(), link.second.c_str())) << link.second;
        Bag()->Write("SC:AutoMountRequired", true);
    }

    std::string agent;
    std::string results;
    std::string outside;
};

TEST_F(PermissionSandboxTest, UserReachesWhatTheScanUsesAndNothingElseChanges)
{
    REQUIRE_TEST_USER(user);
    const std::map<std::string, SState> before = Snapshot(home.Path());
    const mode_t mask = umask(022);
    CScanJobFileSystemUnix half(job.get());
    half.SetUIDForImpersonation(user.uid);
    ASSERT_FALSE(half.SetPermissionForImpersonatedUser().IsError());
    EXPECT_GT(half.GetGrantCount(), 0u);
    EXPECT_EQ(022, umask(mask));

    // Nothing outside the granted set changed: not the link targets, not the others' bits.
    const std::map<std::string, SState> during = Snapshot(home.Path());
    for (const auto& entry : during)
    {
        if (entry.first.compare(0, outside.size(), outside) == 0)
        {
            EXPECT_EQ(before.at(entry.first), entry.second) << entry.first;
        }
        if (before.count(entry.first))
        {
            EXPECT_EQ(before.at(entry.first).mode & 07, entry.second.mode & 07) << entry.first;
            EXPECT_EQ(before.at(entry.first).owner, entry.second.owner) << entry.first;
        }
    }
    EXPECT_FALSE(CanOpenAs(user.uid, user.gid, outside + "/target", O_RDONLY));

    // What the scan uses as the user.
    EXPECT_TRUE(CanOpenAs(user.uid, user.gid, results + "/DCTot.qdf", O_RDWR));
    EXPECT_TRUE(CanOpenAs(user.uid, user.gid, results + "/wu/collect", O_RDWR));
    EXPECT_TRUE(CreatesIn(user, results));
    EXPECT_TRUE(CreatesIn(user, CAgentHome::TempDirectory() + "/sub"));
    EXPECT_TRUE(CanOpenAs(user.uid, user.gid, CAgentHome::LogDirectory() + "/skerro.log", O_WRONLY));
    EXPECT_TRUE(CanOpenAs(user.uid, user.gid, CAgentHome::LogDirectory() + "/locks/qdcl.log", O_WRONLY));
    EXPECT_TRUE(CanOpenAs(user.uid, user.gid, agent + "/Registry/.global.lock", O_RDWR));
    EXPECT_TRUE(CanOpenAs(user.uid, user.gid, agent + "/certificates/key.pem", O_RDONLY));
    EXPECT_EQ("x", CTempAgentHome::ReadFile(CAgentHome::TempDirectory() + "/use_pumbrel_group.bak"));
    // Settings are read, never rewritten; the shared folders above are passed through, not written.
    const std::string properties = agent + "/Registry/Pumbrel/Instance001/Jobinfo/.properties";
    EXPECT_TRUE(CanOpenAs(user.uid, user.gid, properties, O_RDONLY));
    EXPECT_FALSE(CanOpenAs(user.uid, user.gid, properties, O_WRONLY));
    EXPECT_FALSE(CanOpenAs(user.uid, user.gid, agent + "/certificates/key.pem", O_WRONLY));
    EXPECT_FALSE(CreatesIn(user, CAgentHome::JobResultsRoot()));
    EXPECT_FALSE(CreatesIn(user, agent));
    EXPECT_TRUE(CreatesIn(user, agent + "/AutoMount"));
    EXPECT_FALSE(CanOpenAs(user.uid, user.gid, CAgentHome::SettingsFile(), O_RDONLY));
    // Another account gets nothing.
    struct passwd* nobody = getpwnam("nobody");
    if (nobody && nobody->pw_uid != user.uid)
    {
        EXPECT_FALSE(CanOpenAs(nobody->pw_uid, nobody->pw_gid, agent + "/certificates/key.pem", O_RDONLY));
        EXPECT_FALSE(CanOpenAs(nobody->pw_uid, nobody->pw_gid, results + "/DCTot.qdf", O_RDONLY));
    }

    ASSERT_FALSE(half.RevertImpersonation().IsError());
    EXPECT_EQ(0u, half.GetGrantCount());
    std::map<std::string, SState> after = Snapshot(home.Path());
    // What the user created above went with the grants.
    for (const std::string& planted : {results + "/planted", CAgentHome::TempDirectory() + "/sub/planted",
                                       agent + "/AutoMount/planted"})
        EXPECT_EQ(0u, after.count(planted)) << planted;
    EXPECT_EQ(before, after);
}

// Without an impersonated user nothing is granted, and the default backup set's log step opens
// nothing to every account.
TEST_F(PermissionSandboxTest, NothingIsOpenedWithoutAUser)
{
    MakeFile(agent + "/qdc", 0750);
    MakeFile(CAgentHome::LogDirectory() + "/locks/qdcl.log", 0640);
    const std::map<std::string, SState> before = Snapshot(home.Path());
    CScanJobFileSystemUnix half(job.get());
    EXPECT_FALSE(half.SetPermissionForImpersonatedUser().IsError());
    EXPECT_FALSE(half.SetWritePermissionForLogs().IsError());
    EXPECT_EQ(0u, half.GetGrantCount());
    EXPECT_EQ(before, Snapshot(home.Path()));
}
