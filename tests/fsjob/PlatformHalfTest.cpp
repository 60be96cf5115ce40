/*
 * Drives the platform half that a file-system scan job owns, partly through the job and partly
 * through a half built directly over the fixture's job. The cases check that job and half point at
 * each other, that a failed access-time step does not keep control from the job's own run, and
 * that steps with nothing to do succeed. Stale mounts are judged from a table file written by the
 * test.
 */
#include "Base/FXErrorUtil.h"
#include "Platform/Mount/CStaleFilesystemCheck.h"
#include "Scan/Unix/CScanJobFileSystemUnix.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

TEST_F(FsJobTest, PlatformHalfNamesAndTheInstalledHalf)
{
    CScanJobFileSystem plain;
    ASSERT_TRUE(plain.GetPrivate());
    EXPECT_EQ("/FileSystemUnix", plain.GetPrivate()->AsString());
    EXPECT_EQ(&plain, plain.GetPrivate()->GetScanJobFileSystem());
    // A kind that installs its own half through InitializePrivate is seen with it.
    EXPECT_EQ("ScanJob/FileSystem/FileSystemUnix/TestKind", job->AsString());
    EXPECT_EQ(job.get(), job->GetPrivate()->GetScanJobFileSystem());
}

TEST_F(FsJobTest, RunGoesToTheJobsRunEvenWhenAccessTimesCannotBePreserved)
{
    ASSERT_FALSE(Parse(Standard()).IsError());
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    for (bool preserve : {false, true})
    {
        SCOPED_TRACE(preserve);
        Bag()->Write("JO:DBCTIME", preserve);
        // Cleared in each pass, so the two log checks below see only the lines of this value of
        // the flag.
        log.Clear();
        CZuError error = job->Run();
        ASSERT_TRUE(error.IsError());
        // Only Configure_PreConfig has run, so the job's run must stop for want of content.
        // Getting that same error in both passes shows that control went past the failed
        // access-time step.
        EXPECT_NE(std::string::npos, error.AsString().find("Run needs the callback and the configured content")) << error.AsString();
        EXPECT_EQ(preserve, log.Has(0, "Preserve ATime for Filesystems is enabled through Registry key"));
        EXPECT_EQ(preserve, log.HasPart(-1, "FindAndApplyCTimeMetaFiles() function Failed due to"));
    }
}

TEST_F(FsJobTest, StepsOfUnusedPlatformFeaturesSucceedWithoutEffect)
{
    ASSERT_FALSE(Parse(Standard()).IsError());
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    // Built by hand over the fixture's job, so each step can be called alone, without the job's
    // Prepare or Cleanup around it.
    CScanJobFileSystemUnix half(job.get());
    EXPECT_FALSE(half.Prepare_NativeSnap().IsError());
    EXPECT_FALSE(half.Prepare_FileShareAutoMount().IsError());
    EXPECT_FALSE(half.Mount_FileShareAutoMount(nullptr).IsError());
    EXPECT_FALSE(half.Prepare_DistributedWEX().IsError());
    EXPECT_FALSE(half.Cleanup_NativeSnap().IsError());
    EXPECT_FALSE(half.Cleanup_FileShareAutoMount().IsError());
    EXPECT_FALSE(half.RevertImpersonation().IsError());
    EXPECT_FALSE(half.Cleanup_PostCleanup().IsError());
    EXPECT_FALSE(job->GetContentmapper());
}

TEST_F(FsJobTest, StaleMountsFromAMountTableFixture)
{
    // One mount whose folder is gone (its status read fails with ENOENT: not stale) and the
    // content's own mount; nothing of a real table is needed.
    const std::string table = home.Path() + "/mountinfo";
    CTempAgentHome::WriteFile(table,
                              "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "2 1 0:50 / " + home.Path() + "/data/nfs rw - nfs4 srv:/x rw\n");
    CStaleFilesystemCheck check(table, 2000);
    bool stale = false;
    bool usable = false;
    std::list<QdMntTab::Entry> list;
    // The path asked about is the parent of the listed nfs mount.
    ASSERT_FALSE(check.ProcessContentForStaleMounts(home.Path() + "/data", stale, usable, list).IsError());
    EXPECT_FALSE(stale);
    EXPECT_TRUE(usable);
    EXPECT_TRUE(list.empty());

    CScanJobFileSystemUnix half(job.get());
    log.Clear();
    half.PrintStaleMountList();
    EXPECT_TRUE(log.Lines().empty());
}
