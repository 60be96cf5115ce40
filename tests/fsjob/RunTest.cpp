#include <sys/stat.h>

#include <map>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Scan/IncrementalDirChange.h"
#include "fsjob/FsJobDoubles.h"

using namespace fsjob;

class RunTest : public FsJobTest
{
protected:
    void SetUp() override
    {
        scanCallback = std::make_shared<ScanCallback>(journal);
        callback = scanCallback;
        job->SetScanJobCallback(callback);
        ConnectJobManager();
        ASSERT_FALSE(Parse(Standard()).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        consumer = std::make_shared<RecordingConsumer>();
        callback->failureConsumer = consumer;
        index = std::make_shared<IndexDouble>();
        IncrementalDirChange::SetIndex(index);
        root = home.Path() + "/tree";
        for (const char* folder : {"", "/a", "/a/b", "/c", "/other"})
            ::mkdir((root + folder).c_str(), 0750);
        for (const char* file : {"/a/1", "/a/b/2", "/c/3", "/top", "/other/4"})
            CTempAgentHome::WriteFile(root + file, "x");
    }
    void TearDown() override { IncrementalDirChange::SetIndex(nullptr); }

    std::shared_ptr<ScanCallback> scanCallback;
    std::shared_ptr<RecordingConsumer> consumer;
    std::shared_ptr<IndexDouble> index;
    std::string root;
};

TEST_F(RunTest, EveryItemOfTheContentReachesTheOutputHandlerOnce)
{
    job->SetContentForTest({root + "/a", root + "/c", root + "/top"});
    CZuError error = job->Run();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    const std::map<std::string, int> seen = scanCallback->handler->Seen();
    for (const char* path : {"/a", "/a/b", "/a/1", "/a/b/2", "/c", "/c/3", "/top"})
    {
        auto found = seen.find(root + path);
        ASSERT_NE(seen.end(), found) << path;
        EXPECT_EQ(1, found->second) << path;
    }
    EXPECT_EQ(0u, seen.count(root + "/other/4"));
    EXPECT_FALSE(job->isFailJobSet());
    EXPECT_TRUE(log.Has(3, "Scan complete with final error 0"));
}

TEST_F(RunTest, UnusablePathsAreRecordedAndTheRestIsScanned)
{
    job->SetContentForTest({root + "/a", root + "/missing"});
    ASSERT_FALSE(job->Run().IsError());
    ASSERT_EQ(1u, consumer->entries.size());
    EXPECT_EQ(root + "/missing", consumer->entries[0].path);
    EXPECT_EQ("i:2", consumer->entries[0].code);
    EXPECT_TRUE(callback->IsSCContentFailed());
    EXPECT_EQ(1, scanCallback->handler->Seen()[root + "/a/1"]);
}

TEST_F(RunTest, JobWithoutUsableContentFailsWithPendingCause)
{
    job->SetContentForTest({root + "/missing"});
    CZuError error = job->Run();
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered));
    // The error says why: the content path that could not be read, and what the system said.
    EXPECT_EQ("No such file or directory (errno 2): Content path [" + root +
                  "/missing] does not exist: No content could be scanned",
              error.AsString(eErrorOutputText));
    EXPECT_TRUE(job->isFailJobSet());
    EXPECT_TRUE(log.HasPart(-1, "File Scan job failed. HasContent=[False], ScanStatus=[0x0], Cause: "));
    EXPECT_EQ(1u, JournalCount("MajorEvent 0x1100000b"));
    EXPECT_TRUE(JournalHas("setPendingCause 0x1100000b")) << testing::PrintToString(JournalLines());

    // A criteria-based ad-hoc job does not record content that does not exist (the index may name
    // what is gone since), and is not failed for it.
    callback->failureConsumer.reset();
    std::shared_ptr<RecordingConsumer> adHocConsumer = std::make_shared<RecordingConsumer>();
    job = std::make_shared<CTestKindFileSystemJob>();
    job->SetScanJobCallback(callback);
    callback->failureConsumer = adHocConsumer;
    ASSERT_FALSE(Parse(Standard({"-adhoc"})).IsError());
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    Bag()->Write("OnDemandAdHoc::CriteriaBased", true);
    job->SetContentForTest({root + "/missing"});
    EXPECT_TRUE(job->Run1().IsError());
    EXPECT_TRUE(adHocConsumer->entries.empty());
    EXPECT_FALSE(job->isFailJobSet());
    EXPECT_TRUE(log.Has(-1, "Not failing job for criteria based adhoc job."));
}

TEST_F(RunTest, QueuedPathsGetTheirOwnPassesAndScannedOnesAreSkipped)
{
    job->SetContentForTest({root + "/a", root + "/c"});
    ASSERT_EQ(0, ::mkdir((root + "/m").c_str(), 0750));
    CTempAgentHome::WriteFile(root + "/m/5", "x");
    // A mount point met by the first pass, one already scanned (a walk took it as its root), one
    // the index holds but no walk took (a folder above a root the change store recorded), and a
    // long path after them.
    scanCallback->GetNewMountPathQueue()->push(root + "/other/");
    scanCallback->GetNewMountPathQueue()->push(root + "/c/");
    scanCallback->GetNewMountPathQueue()->push(root + "/m/");
    index->scanned.insert(root + "/c/");
    index->scanned.insert(root + "/m/");
    scanCallback->GetLongPathQueue()->push(root + "/top<SRCVOL>/</SRCVOL>");
    ASSERT_FALSE(job->Run().IsError());
    const std::map<std::string, int> seen = scanCallback->handler->Seen();
    EXPECT_EQ(1, seen.at(root + "/other/4"));
    EXPECT_EQ(1, seen.at(root + "/c/3"));
    EXPECT_EQ(1, seen.at(root + "/m/5"));
    EXPECT_TRUE(log.Has(0, "Mount point " + root + "/m/ is recorded, but no walk of this scan took it as its root: it is walked"));
    EXPECT_EQ(1, seen.at(root + "/top"));
    EXPECT_TRUE(log.Has(0, "New MountPath " + root + "/other/"));
    EXPECT_TRUE(log.Has(3, "Scanner loop - will restart for New MountPaths"));
    EXPECT_TRUE(log.Has(3, "Scanner loop - will restart for long path scan"));
    EXPECT_TRUE(log.Has(3, "Path : " + root + "/top<SRCVOL>/</SRCVOL> VolumeName : /"));
    // The long-path keys never reach the shared context or the job's bag.
    EXPECT_FALSE(Bag()->Exists("LongPath:VolumeName"));
    EXPECT_TRUE(consumer->entries.empty());
}

// The long paths a pass queued are units of their own: they go side by side on the pass's threads,
// each walked by one thread (folder-level workers off for that pass), and every item below them
// is delivered once.
TEST_F(RunTest, QueuedLongPathsAreWalkedSideBySide)
{
    Bag()->Write("EnableFolderLevelMultithread", true);
    Bag()->Write("MaxWorkers", int32_t(4));
    job->SetContentForTest({root + "/top"});
    for (const char* folder : {"/a/", "/c/", "/other/"})
        scanCallback->GetLongPathQueue()->push(root + folder + "<SRCVOL>/</SRCVOL>");
    ASSERT_FALSE(job->Run().IsError());
    const std::map<std::string, int> seen = scanCallback->handler->Seen();
    for (const char* path : {"/a/1", "/a/b/2", "/c/3", "/other/4", "/top"})
        EXPECT_EQ(1, seen.at(root + path)) << path;
    EXPECT_TRUE(log.Has(3, "Scanner loop - will restart for long path scan"));
    EXPECT_TRUE(log.HasPart(3, ": 3 work unit(s), 3 thread(s)")) << "the long paths on one thread";
    for (const char* folder : {"/a", "/c", "/other"})
        EXPECT_TRUE(log.HasPart(3, folder + std::string("] of volume [/] with 1 thread(s)"))) << folder;
    EXPECT_TRUE(consumer->entries.empty());
}

// "-skipMountPath": the mount points a pass met get no pass of their own; the other queues still do.
TEST_F(RunTest, JobThatSkipsMountPathsLeavesQueuedMountsUnscanned)
{
    job = std::make_shared<CTestKindFileSystemJob>();
    job->SetScanJobCallback(callback);
    ASSERT_FALSE(Parse(Standard({"-skipMountPath"})).IsError());
    ASSERT_FALSE(job->Configure_PreConfig().IsError());
    job->SetContentForTest({root + "/a"});
    scanCallback->GetNewMountPathQueue()->push(root + "/other/");
    scanCallback->GetLongPathQueue()->push(root + "/top<SRCVOL>/</SRCVOL>");
    ASSERT_FALSE(job->Run().IsError());
    const std::map<std::string, int> seen = scanCallback->handler->Seen();
    EXPECT_EQ(0u, seen.count(root + "/other")) << "the mount point";
    EXPECT_EQ(0u, seen.count(root + "/other/4"));
    EXPECT_EQ(1, seen.at(root + "/a/1"));
    EXPECT_EQ(1, seen.at(root + "/top"));
    EXPECT_TRUE(scanCallback->GetNewMountPathQueue()->empty());
    EXPECT_TRUE(log.Has(0, "Mount path " + root + "/other/ is not scanned: the job does not follow mount points"));
    EXPECT_FALSE(log.Has(3, "Scanner loop - will restart for New MountPaths"));
    EXPECT_TRUE(log.Has(3, "Scanner loop - will restart for long path scan"));
    EXPECT_TRUE(consumer->entries.empty());
}

TEST_F(RunTest, LongPathWithoutVolumeAndUnknownIndexStopTheRun)
{
    job->SetContentForTest({root + "/a"});
    scanCallback->GetLongPathQueue()->push(root + "/top");
    CZuError error = job->Run1();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();

    // Without a dir-change index a queued path cannot be judged: the run fails clearly.
    IncrementalDirChange::SetIndex(nullptr);
    error = IncrementalDirChange::Close();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    scanCallback->GetNewMountPathQueue()->push(root + "/other/");
    error = job->Run1();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidHandle)) << error.AsString();
}

// The passes run out with a mount still queued (mounts nested deeper than the passes, which a user
// who can mount a file system of their own in the content can build): the mount is a failure named
// in the log and the list, and the rest is backed up; the whole job used to fail. An entry that
// names no path, or passes that ran out with nothing queued (none was allowed), still fail the job.
// No pass at all fails the run.
TEST_F(RunTest, MaxScanRetriesEndsTheLoop)
{
    struct Case
    {
        const char* setting;
        bool bQueue;
        std::string queued;
        bool runError;
        bool failJob;
    } cases[] = {{"MaxScanRetries=1\n", true, root + "/other/", false, false},
                 {"MaxScanRetries=1\n", true, "", false, true},
                 {"MaxScanRetries=0\n", true, root + "/other/", true, false},
                 {"MaxScanRetries=0\n", false, "", true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setting + c.queued);
        Settings(c.setting);
        job = std::make_shared<CTestKindFileSystemJob>();
        job->SetScanJobCallback(callback);
        ASSERT_FALSE(Parse(Standard()).IsError());
        ASSERT_FALSE(job->Configure_PreConfig().IsError());
        job->SetContentForTest({root + "/a"});
        log.Clear();
        if (c.bQueue)
            scanCallback->GetNewMountPathQueue()->push(c.queued);
        CZuError error = job->Run1();
        EXPECT_EQ(c.runError, error.IsError()) << error.AsString();
        if (!c.runError || c.failJob)
            EXPECT_EQ(c.failJob, job->isFailJobSet());
        EXPECT_EQ(c.failJob, log.Has(3, "Scanner loop - too many iterations"));
        EXPECT_EQ(!c.queued.empty(), log.HasPart(-1, "Mount point " + c.queued + " is not scanned: the scan went"))
            << log.Dump();
        while (!scanCallback->GetNewMountPathQueue()->empty())
            scanCallback->GetNewMountPathQueue()->pop();
    }
    EXPECT_GE(JournalCount("setPendingCause"), 1u) << testing::PrintToString(JournalLines());
}

// A quit during the scan fails Run, so Cleanup never post-processes a partial image.
TEST_F(RunTest, AbortedScanFailsRun)
{
    job->SetContentForTest({root + "/a"});
    callback->Abort();
    CZuError error = job->Run();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kOperationAborted)) << error.AsString();
}

// A content pass that ended with a scan error fails the phase, even when the pass over the
// mount points it found succeeded afterwards.
TEST_F(RunTest, FailedContentPassIsNotMaskedByALaterPass)
{
    job->SetContentForTest({root + "/a"});
    scanCallback->handler->failFor = root + "/a/1";
    scanCallback->GetNewMountPathQueue()->push(root + "/other/");
    CZuError error = job->Run1();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kErrorsEncountered)) << error.AsString();
    // The error carries the failure of the content pass: the item whose recording failed.
    EXPECT_EQ("device failure: Recording [" + root + "/a/1] failed: Scan error detected (final status 0x80004005)",
              error.AsString(eErrorOutputText));
    EXPECT_TRUE(job->isFailJobSet());
    EXPECT_EQ(1, scanCallback->handler->Seen()[root + "/other/4"]);
    EXPECT_TRUE(log.HasPart(-1, "File Scan job failed. HasContent=[True], ScanStatus=[0x80004005], Cause: device failure"));
    // The content was there, so the job manager is not told of empty content.
    EXPECT_EQ(0u, JournalCount("MajorEvent 0x1100000b")) << testing::PrintToString(JournalLines());
    EXPECT_EQ(0u, JournalCount("setPendingCause 0x1100000b")) << testing::PrintToString(JournalLines());
}
