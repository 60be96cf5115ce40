#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <sys/stat.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "fsjob/FsJobFixture.h"

using namespace fsjob;

namespace
{
// A clock the test moves and a count of finished alive cycles the test can wait for.
struct AliveDriver
{
    std::atomic<int64_t> now{1000};
    std::mutex lock;
    std::condition_variable cycled;
    int cycles = 0;

    CScanJobFileSystem::SAliveTiming Timing()
    {
        CScanJobFileSystem::SAliveTiming timing;
        timing.waitMilliseconds = 5;
        timing.markIntervalSeconds = 1500;
        timing.clock = [this] { return now.load(); };
        timing.cycleHook = [this] {
            std::lock_guard<std::mutex> guard(lock);
            ++cycles;
            cycled.notify_all();
        };
        return timing;
    }
    // Waits until the thread has finished a cycle that began after this call.
    void WaitCycles(int count)
    {
        std::unique_lock<std::mutex> guard(lock);
        const int target = cycles + count + 1;
        cycled.wait(guard, [&] { return cycles >= target; });
    }
};
}  // namespace

TEST_F(FsJobTest, AliveMarksNeedASignOfLifeAndAtMostOnePerInterval)
{
    ConnectJobManager();
    AliveDriver driver;
    job->SetAliveTiming(driver.Timing());
    job->StartAliveThread();
    ASSERT_TRUE(job->IsAliveThreadRunning());

    // Before the interval has passed nothing is marked, whatever the scanner does.
    callback->SetIsAlive();
    driver.WaitCycles(2);
    EXPECT_EQ(0u, JournalCount("markJobAlive"));

    // Interval passed, sign of life: one mark, and the flag is consumed.
    driver.now += 1500;
    driver.WaitCycles(2);
    EXPECT_EQ(1u, JournalCount("markJobAlive"));
    EXPECT_FALSE(callback->GetIsAlive());

    // Interval passed again, but the scan showed no life (hung): no mark.
    driver.now += 1500;
    driver.WaitCycles(2);
    EXPECT_EQ(1u, JournalCount("markJobAlive"));

    // Life again, yet within the interval that the last check started: still one.
    callback->SetIsAlive();
    driver.now += 10;
    driver.WaitCycles(2);
    EXPECT_EQ(1u, JournalCount("markJobAlive"));
    driver.now += 1500;
    driver.WaitCycles(2);
    EXPECT_EQ(2u, JournalCount("markJobAlive"));

    job->EndAliveThread();
    EXPECT_FALSE(job->IsAliveThreadRunning());
    EXPECT_TRUE(log.Has(0, "Report alive thread started"));
    EXPECT_TRUE(log.Has(0, "Report alive thread finished"));
}

TEST_F(FsJobTest, EndAliveThreadDoesNotWaitOutACycle)
{
    ConnectJobManager();
    // Production timing: a 30-second wait and a 1500-second interval. Stopping wakes the wait.
    job->StartAliveThread();
    job->StartAliveThread();  // a second start leaves one running thread
    ASSERT_TRUE(job->IsAliveThreadRunning());
    job->EndAliveThread();
    EXPECT_FALSE(job->IsAliveThreadRunning());
    job->EndAliveThread();  // harmless twice
    EXPECT_EQ(2u, log.Count("Report alive thread finished"));
    EXPECT_EQ(0u, JournalCount("markJobAlive"));
}

TEST_F(FsJobTest, AliveThreadWithoutJobManagerClientEndsAtOnce)
{
    job->StartAliveThread();
    job->EndAliveThread();
    EXPECT_TRUE(log.Has(0, "failed to initialize the backup jobClient object"));
    EXPECT_FALSE(job->IsAliveThreadRunning());
    // Never started: nothing to stop.
    std::shared_ptr<CTestKindFileSystemJob> other = std::make_shared<CTestKindFileSystemJob>();
    other->EndAliveThread();
    EXPECT_FALSE(other->IsAliveThreadRunning());
}

TEST_F(FsJobTest, ScanFailuresReachTheConsumerWithKindAndCode)
{
    std::shared_ptr<RecordingConsumer> consumer = std::make_shared<RecordingConsumer>();
    callback->failureConsumer = consumer;
    job->ReportScanFailure("/data/gone/", FXErrorUtil::ErrorErrNo(FXLOC, ENOENT, "missing"));
    job->ReportScanFailure("/data/file", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied));
    job->ReportScanFailure("/data/neg", FXErrorUtil::ErrorErrNo(FXLOC, -3));
    ASSERT_EQ(3u, consumer->entries.size());
    EXPECT_EQ("/data/gone/", consumer->entries[0].path);
    EXPECT_TRUE(consumer->entries[0].folder);
    EXPECT_EQ("i:2", consumer->entries[0].code);
    EXPECT_FALSE(consumer->entries[1].folder);
    EXPECT_EQ("u:5", consumer->entries[1].code);
    EXPECT_EQ("i:-3", consumer->entries[2].code);
    EXPECT_TRUE(log.HasPart(2, "missing"));

    // A path the consumer cannot record is neither backed up nor retried: an error in the log,
    // and the job fails when the failure list is closed.
    ASSERT_FALSE(callback->FlushFailureBuffer().IsError());
    consumer->failWith = FXErrorUtil::ErrorWin32(FXLOC, 112);
    job->ReportScanFailure("/data/x", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied));
    EXPECT_TRUE(log.HasPart(-1, "Failed to report '/data/x' into scan failures"));
    CZuError error = callback->FlushFailureBuffer();
    ASSERT_TRUE(error.IsError());
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, 112)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("/data/x")) << error.AsString();
}

TEST_F(FsJobTest, MissingFailureConsumerIsNotedOncePerProcess)
{
    job->ReportScanFailure("/a", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied));
    job->ReportScanFailure("/b", FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied));
    EXPECT_EQ(1u, log.Count("Reporting scan failures is not supported", 0));
}

TEST_F(FsJobTest, StateFileOnlyForMultiNodeJobs)
{
    const std::string folder = home.Path() + "/jr";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0750));
    const std::string file = folder + "/SubclientdirState.qdf";
    job->SetIdentity(0x123456789LL, "2:17", folder);
    ASSERT_FALSE(job->CreateJRStateFile().IsError());
    struct stat st;
    EXPECT_NE(0, ::lstat(file.c_str(), &st));

    job->SetDistributed(true);
    CTempAgentHome::WriteFile(file, "old content that is longer");
    ASSERT_FALSE(job->CreateJRStateFile().IsError());
    EXPECT_EQ("4886718345", CTempAgentHome::ReadFile(file));

    // A folder that is not there: the error names the file.
    job->SetIdentity(1, "2:17", folder + "/missing");
    CZuError error = job->CreateJRStateFile();
    ASSERT_TRUE(error.IsError());
    EXPECT_NE(std::string::npos, error.AsString().find("Failed to open JR state file")) << error.AsString();
}
