// The archiving job (job type 42): it refuses itself once the file-system configuration has
// succeeded and then gives back only what it set up for archiving; past the refusal, its
// cleanup records job-based stub pruning and reports a failed index query.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <string>

#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "archiving/ArchivingJobFixture.h"

namespace archiving
{
namespace
{
const char* const kJobBasedPruning = "Brindle::isJobBasedRetentionStubPruningEnabled";

bool IsDecimal(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}
}  // namespace

// The whole file-system configuration runs (the archiving rules are in the bag), then the job
// fails as a whole with one pending cause; its cleanup changes no file, not even the stub-pruning
// record the scan might have asked for.
TEST_F(ArchivingJobTest, RefusesAfterTheConfigurationAndItsCleanupChangesNoFile)
{
    ASSERT_FALSE(Start(false).IsError());
    CTempAgentHome::WriteFile(Results() + "/StubCollect_0001.qdf", "|/x:1|1:NO_DATA_GUID|R\n");
    CZuError error = m_job->Configure();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("runs only as the archive-and-delete scan"))
        << error.AsString(eErrorOutputText);
    EXPECT_TRUE(m_job->isFailJobSet());
    EXPECT_FALSE(m_job->isFailPhaseSet());
    bool bEnabled = false;
    EXPECT_TRUE(Bag()->TryRead("Brindle::DiskCleanupEnabled", bEnabled) && bEnabled);
    EXPECT_EQ(std::vector<std::string>{"setPendingCauseAndCriticalEvent 0x1100007d 0 300"},
              Calls("setPendingCauseAndCriticalEvent"));
    EXPECT_TRUE(m_job->IsAliveThreadRunning());

    Bag()->Write(kJobBasedPruning, true);
    const auto results = CTempAgentHome::SnapshotTree(Results());
    const auto tree = CTempAgentHome::SnapshotTree(m_tree);
    EXPECT_FALSE(m_job->Cleanup().IsError());
    EXPECT_EQ(results, CTempAgentHome::SnapshotTree(Results()));
    EXPECT_EQ(tree, CTempAgentHome::SnapshotTree(m_tree));
    EXPECT_FALSE(CTempAgentHome::Exists(Results() + "/StubPruningInfo.qdf"));
    EXPECT_FALSE(m_job->IsAliveThreadRunning());
    EXPECT_EQ(1u, Calls("setPendingCauseAndCriticalEvent").size());
}

// A configuration that fails before the refusal is the job's error alone: no refusal, no pending
// cause from the archiving job.
TEST_F(ArchivingJobTest, FailedConfigurationIsNotARefusal)
{
    ASSERT_EQ(0, Admin({"subclient", "fail", "--app", "2:17", "getDiskCleanupRuleFlags", "7"}));
    ASSERT_FALSE(Start(false).IsError());
    CZuError error = m_job->Configure();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kFunctionFailed)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("getDiskCleanupRuleFlags failed, error=7"))
        << error.AsString();
    EXPECT_EQ(std::string::npos, error.AsString().find("not allowed on this platform"));
    EXPECT_FALSE(m_job->isFailJobSet());
    EXPECT_TRUE(Calls("setPendingCauseAndCriticalEvent").empty());
}

namespace
{
struct PruningRow
{
    const char* name;
    int enabled;  // -1 key absent, else its value
};

class ArchivingJobPruning : public ArchivingJobTest, public ::testing::WithParamInterface<PruningRow>
{
};
}  // namespace

// Past the refusal, the normal cleanup records the time of job-based stub pruning only when the
// scan enabled it, replacing an earlier record with decimal seconds and nothing else; then the
// file-system cleanup runs.
TEST_P(ArchivingJobPruning, RecordsTheStubPruningTimeOnlyWhenEnabled)
{
    ASSERT_FALSE(Start(true).IsError());
    CZuError error = m_job->Configure();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    const std::string record = Results() + "/StubPruningInfo.qdf";
    CTempAgentHome::WriteFile(record, "1600000000");
    if (GetParam().enabled >= 0)
        Bag()->Write(kJobBasedPruning, GetParam().enabled == 1);

    // Read as the job reads it: time() follows a coarser clock that may still show the second before.
    const int64_t before = int64_t(CTimeStamp::Now().AsUnixTime());
    m_log->Clear();
    FXErrorUtil::Ignore(m_job->Cleanup(), FXLOC, "only the pruning record is checked here");
    const int64_t after = int64_t(CTimeStamp::Now().AsUnixTime());
    const std::string text = CTempAgentHome::ReadFile(record);
    if (GetParam().enabled == 1)
    {
        ASSERT_TRUE(IsDecimal(text)) << "[" << text << "]";
        EXPECT_GE(std::stoll(text), before);
        EXPECT_LE(std::stoll(text), after);
        EXPECT_TRUE(m_log->HasPart(0, "The Current Timestamp " + text + " is stored in " + record +
                                          " file under Job Results Directory"));
    }
    else
    {
        EXPECT_EQ("1600000000", text);
        EXPECT_EQ(0u, m_log->Count("The Current Timestamp"));
    }
    // The file-system cleanup ran after the record (here it stops at the content step, since the
    // job was not prepared).
    const int nFileSystemCleanup = m_log->IndexOf("Cleanup failed, releasing the job's resources");
    EXPECT_NE(-1, nFileSystemCleanup) << m_log->Dump();
    if (GetParam().enabled == 1)
    {
        EXPECT_LT(m_log->IndexOf("The Current Timestamp"), nFileSystemCleanup);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ArchivingJobPruning,
                         ::testing::Values(PruningRow{"Absent", -1}, PruningRow{"False", 0}, PruningRow{"True", 1}),
                         [](const ::testing::TestParamInfo<PruningRow>& info) { return std::string(info.param.name); });

// A record that cannot be written is logged and is no failure: the file-system cleanup goes on.
TEST_F(ArchivingJobTest, UnwritableStubPruningRecordIsNoFailureOfTheJob)
{
    ASSERT_FALSE(Start(true).IsError());
    ASSERT_FALSE(m_job->Configure().IsError());
    const std::string record = Results() + "/StubPruningInfo.qdf";
    ASSERT_EQ(0, mkdir(record.c_str(), 0750));
    Bag()->Write(kJobBasedPruning, true);
    m_log->Clear();
    EXPECT_FALSE(m_job->Cleanup_StubPruning().IsError());
    EXPECT_TRUE(m_log->Has(-1, "Cannot Open " + record +
                                   " to write Stub Pruning Information. Next job also will try to prune stubs based "
                                   "on settings."))
        << m_log->Dump();
    EXPECT_EQ(0u, m_log->Count("The Current Timestamp"));
}

// With backup-only archive candidates the cleanup queries the index first; a job without
// candidates asks nothing and goes on to the stub-pruning record. (A failing lookup through the
// test kind: tests/acceptance/BackupOnlyIndexTest.cpp.)
TEST_F(ArchivingJobTest, BackupOnlyCleanupWithoutCandidatesAsksNoIndex)
{
    ASSERT_EQ(0, Admin({"subclient", "option", "--app", "2:17", "backupOnlyArchivingFiles=yes"}));
    ASSERT_FALSE(Start(true).IsError());
    ASSERT_FALSE(m_job->Configure().IsError());
    Bag()->Write(kJobBasedPruning, true);
    FXErrorUtil::Ignore(m_job->Cleanup(), FXLOC, "the file-system cleanup of a job that never scanned");
    EXPECT_TRUE(m_log->Has(0, "We are running backup only archive candidate, querying index now"));
    EXPECT_TRUE(m_log->Has(0, "Skipping index query in FULL job") || m_log->Has(0, "No stub collects found, no need to query index"))
        << m_log->Dump();
    EXPECT_TRUE(Calls("setPendingCauseAndCriticalEvent").empty());
    EXPECT_TRUE(CTempAgentHome::Exists(Results() + "/StubPruningInfo.qdf"));
}

// Native-snapshot scans do not follow symbolic links: set before the file-system preparation.
TEST_F(ArchivingJobTest, PrepareTurnsOffFollowingLinksForNativeSnapshots)
{
    ASSERT_FALSE(Start(true).IsError());
    ASSERT_FALSE(m_job->Configure().IsError());
    Bag()->Write("UseNativeSnap", true);
    Bag()->Write("SC:FollowSymLink", true);
    CZuError error = m_job->Prepare();
    bool bFollow = true;
    EXPECT_TRUE(Bag()->TryRead("SC:FollowSymLink", bFollow));
    EXPECT_FALSE(bFollow);
    EXPECT_TRUE(m_log->Has(0, "Follow symbolic links path is disabled for Brindle + Native Snap job"));
    // The preparation ran on to the snapshots, which the plug-in cannot take for this program.
    EXPECT_TRUE(error.IsError());
    EXPECT_GT(m_callback->GetNativeSnapRefTime().AsUnixTime(), 0);
}

// The driver-load list only grows: an entry already there is added again.
TEST_F(ArchivingJobTest, DriverLoadInfoGrowsWithEveryCall)
{
    ASSERT_FALSE(Start(false).IsError());
    FXErrorUtil::Ignore(m_job->Configure(), FXLOC, "refused; the bag is loaded");
    EXPECT_FALSE(m_job->SaveInfoInRegistry().IsError());
    EXPECT_FALSE(m_job->SaveInfoInRegistry().IsError());
    QDPlatformInfo settings;
    std::string value;
    ASSERT_TRUE(settings.getString("FileSystemAgent", "sBrindleDriverLoadInfo", value));
    EXPECT_EQ("1:29,1:29,", value);
}
}  // namespace archiving
