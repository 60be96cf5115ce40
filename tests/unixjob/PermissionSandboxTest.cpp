/*
 * Checks what impersonating a user does to the files of a job: which of them the user can open,
 * and whether the file system looks the same afterwards. The fixture configures a job in a
 * temporary home and fills its folders with files of known modes and with symbolic links. Both
 * tests take a snapshot of the home, run the Unix half of the job and compare a later snapshot
 * with the first. The test with a user also tries to open files as that user between the grant and
 * the revert.
 */
#include <fcntl.h>

#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "fsjob/FsJobFixture.h"
#include "unixjob/PermissionFixture.h"

using namespace fsjob;
using namespace permission;

namespace
{
// The chmod comes after the write, so the umask has no say in the final mode.
void MakeFile(const std::string& path, mode_t mode)
{
    CTempAgentHome::WriteFile(path, "x");
    ::chmod(path.c_str(), mode);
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
        // Each pair is the target, then the path of the link. Besides links to a file and a folder
        // outside, "loop" points back at the results folder that holds it, so a recursive walk
        // that followed links would leave the job's folders or go round in a circle. The links
        // come last because the folders they sit in must exist.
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

TEST_F(PermissionSandboxTest, UserReachesNoFileOfTheJobAndNothingElseChanges)
{
    REQUIRE_TEST_USER(user);
    // The reference for two comparisons: the one while the grant is in force and the one after the
    // revert.
    const std::map<std::string, SState> before = Snapshot(home.Path());
    const mode_t mask = umask(022);
    CScanJobFileSystemUnix half(job.get());
    half.SetUIDForImpersonation(user.uid);
    ASSERT_FALSE(half.SetPermissionForImpersonatedUser().IsError());
    // With no grant made, the refusals below would prove nothing about granting.
    EXPECT_GT(half.GetGrantCount(), 0u);
    // umask returns the mask it replaces, so this one call shows that the grant left 022 in force
    // and also gives the process its earlier mask back.
    EXPECT_EQ(022, umask(mask));

    // Nothing outside the granted set changed: not the link targets, not the others' bits.
    const std::map<std::string, SState> during = Snapshot(home.Path());
    for (const auto& entry : during)
    {
        // Under the outside folder the whole state has to match, not just selected bits.
        if (entry.first.compare(0, outside.size(), outside) == 0)
        {
            EXPECT_EQ(before.at(entry.first), entry.second) << entry.first;
        }
        // An entry that first appeared during the grant has no earlier state to compare with.
        if (before.count(entry.first))
        {
            // The mask 07 keeps the bits for other accounts: 0755 gives 5, 0640 gives 0. A change
            // to the owner or group bits is tolerated here, but not after the revert.
            EXPECT_EQ(before.at(entry.first).mode & 07, entry.second.mode & 07) << entry.first;
            EXPECT_EQ(before.at(entry.first).owner, entry.second.owner) << entry.first;
        }
    }
    EXPECT_FALSE(CanOpenAs(user.uid, user.gid, outside + "/target", O_RDONLY));

    // The user gets nothing of the job's own files: not the results, the temporary folder, the
    // logs, the registry, the settings nor the certificates (the job reaches them as root).
    struct SProbe
    {
        std::string path;
        int flags;
    };
    // With O_CREAT on a name that does not exist yet, a probe tests write access to the folder;
    // the other probes test the existing file or folder itself.
    const SProbe probes[] = {{results + "/DCTot.qdf", O_RDONLY},
                             {results + "/wu/collect", O_WRONLY},
                             {results + "/planted", O_WRONLY | O_CREAT},
                             {CAgentHome::TempDirectory() + "/sub/planted", O_WRONLY | O_CREAT},
                             {CAgentHome::TempDirectory() + "/use_pumbrel_group", O_RDONLY},
                             {CAgentHome::LogDirectory() + "/skerro.log", O_WRONLY},
                             {CAgentHome::LogDirectory() + "/skerro.log", O_RDONLY},
                             {CAgentHome::LogDirectory() + "/locks/qdcl.log", O_WRONLY},
                             {agent + "/Registry/.global.lock", O_RDONLY},
                             {agent + "/Registry/Pumbrel/Instance001/Jobinfo/.properties", O_RDONLY},
                             {agent + "/certificates/key.pem", O_RDONLY},
                             {CAgentHome::JobResultsRoot(), O_RDONLY | O_DIRECTORY},
                             {CAgentHome::JobResultsRoot() + "/planted", O_WRONLY | O_CREAT},
                             {agent + "/AutoMount/planted", O_WRONLY | O_CREAT},
                             {agent + "/planted", O_WRONLY | O_CREAT},
                             {CAgentHome::SettingsFile(), O_RDONLY}};
    for (const SProbe& probe : probes)
        EXPECT_FALSE(CanOpenAs(user.uid, user.gid, probe.path, probe.flags)) << probe.path << " " << probe.flags;
    // An open also fails on a missing file, so this shows that the refusal above was about access.
    EXPECT_TRUE(FXFile::DoesFileExist(CAgentHome::TempDirectory() + "/use_pumbrel_group"));

    ASSERT_FALSE(half.RevertImpersonation().IsError());
    EXPECT_EQ(0u, half.GetGrantCount());
    // The maps hold paths as well as states, so a leftover mode change or a "planted" file created
    // by a probe would break the equality.
    EXPECT_EQ(before, Snapshot(home.Path()));
}

// Without an impersonated user nothing is granted, and the default backup set's log step opens
// nothing to every account.
TEST_F(PermissionSandboxTest, NothingIsOpenedWithoutAUser)
{
    MakeFile(agent + "/qdc", 0750);
    MakeFile(CAgentHome::LogDirectory() + "/locks/qdcl.log", 0640);
    // Taken after the two files above are written, or they would count as differences.
    const std::map<std::string, SState> before = Snapshot(home.Path());
    CScanJobFileSystemUnix half(job.get());
    // No SetUIDForImpersonation call precedes this, and the step must still report success.
    EXPECT_FALSE(half.SetPermissionForImpersonatedUser().IsError());
    EXPECT_FALSE(half.SetWritePermissionForLogs().IsError());
    EXPECT_EQ(0u, half.GetGrantCount());
    EXPECT_EQ(before, Snapshot(home.Path()));
}
