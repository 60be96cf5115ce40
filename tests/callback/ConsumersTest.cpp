// The failure consumer, evaluators and chain links the callback creates, the scan reference
// time, the previous job id, changed sync folders and the folder clean-up switch.
#include <gtest/gtest.h>

#include <thread>

#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "CallbackTestSupport.h"
#include "Platform/ScanEngine/CFilterSet.h"
#include "Scan/CAdHocConsumer.h"
#include "Scan/CBackupJobTypeEvaluator.h"
#include "Scan/CFileSystemScanFailureConsumer.h"
#include "Scan/CLaptopSyncConsumer.h"
#include "Scan/CMaxFileCTimeConsumer.h"

namespace
{
// A sync consumer with a preset result: it fills the inherited list of changed folder ids
// directly, so no items have to be processed. It has no next consumer and an empty folder table.
class CFixedSyncConsumer : public CLaptopSyncConsumer
{
public:
    explicit CFixedSyncConsumer(std::vector<uint64_t> ids)
        : CLaptopSyncConsumer(CItemConsumerPtr(), 0, std::map<uint64_t, std::list<std::string>>())
    {
        m_vecChangedSyncFolders = ids;
    }
};
}  // namespace

TEST(CallbackConsumersTest, OneScanFailureConsumerPerCallback)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.GetFileNameFactory(2, home.Results());
    CLogCapture log(0);
    callback.ConfigureScanFailureConsumerErrorCtrl("2:17");
    EXPECT_TRUE(log.Lines().empty()) << "no consumer yet: nothing happens";

    std::shared_ptr<CItemConsumer> first;
    std::shared_ptr<CItemConsumer> second;
    ASSERT_FALSE(callback.GetScanFailureConsumer(first).IsError());
    ASSERT_FALSE(callback.GetScanFailureConsumer(second).IsError());
    ASSERT_TRUE(first);
    // Both requests must give the same object, because failures are counted in the consumer and
    // two of them would split the count.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_TRUE(std::dynamic_pointer_cast<CFileSystemScanFailureConsumer>(first));
    // A null item with an error object that holds no error is accepted and reported as success.
    EXPECT_FALSE(callback.ReportScanFailure(CItemPtr(), CZuError()).IsError());
}

TEST(CallbackConsumersTest, EvaluatorIsNewForEachVolume)
{
    CCallbackTestHome home;
    CTestCallback callback;
    std::shared_ptr<CBackupJobTypeEvaluator> first;
    std::shared_ptr<CBackupJobTypeEvaluator> second;
    ASSERT_FALSE(callback.GetBackupJobTypeEvaluator(nullptr, first).IsError());
    ASSERT_FALSE(callback.GetBackupJobTypeEvaluator(nullptr, second).IsError());
    ASSERT_TRUE(first && second);
    // Comparing addresses is sound because both evaluators are still held; a freed one could have
    // had its address used again.
    EXPECT_NE(first.get(), second.get());
}

namespace
{
struct AdHocCase
{
    const char* name;
    bool adHoc;
    bool criteria;
    // True only for an ad hoc job that is not criteria based.
    bool expectLink;
};

// Lets the test framework print a case by its name in failure messages instead of dumping its
// bytes.
std::ostream& operator<<(std::ostream& out, const AdHocCase& c) { return out << c.name; }

const AdHocCase kAdHocCases[] = {
    {"NotAdHoc", false, false, false},
    {"AdHoc", true, false, true},
    {"CriteriaBasedAdHoc", true, true, false},
};

class CallbackAdHocLink : public ::testing::TestWithParam<AdHocCase>
{
};
}  // namespace

TEST_P(CallbackAdHocLink, IsAddedForPlainAdHocJobsOnly)
{
    const AdHocCase& c = GetParam();
    CCallbackTestHome home;
    CTestCallback callback;
    // The setting is written only when it is true, so the plain case checks a missing key, not a
    // stored false.
    if (c.adHoc)
        callback.Bag()->Write("OnDemandAdHoc::Backup", true);
    callback.SetCriteriaBasedAdHocBackupJob(c.criteria);
    auto contentFilter = std::make_shared<CFilterSet>();
    callback.SetAdHocContentAndFilter(contentFilter, nullptr, {"/data"});
    auto tail = std::make_shared<CItemConsumer>();
    // The head is passed by reference. If a link is added, the head becomes that link and the old
    // head, the tail here, becomes its next consumer; otherwise the head still equals the tail.
    CItemConsumerPtr head = tail;
    ASSERT_FALSE(callback.CreateAndAddAdHocConsumer(head).IsError());
    auto link = std::dynamic_pointer_cast<CAdHocConsumer>(head);
    EXPECT_EQ(bool(link), c.expectLink);
    if (link)
    {
        EXPECT_EQ(link->GetNextConsumer().get(), tail.get());
        EXPECT_EQ(link->GetContentFilter().get(), contentFilter.get());
        EXPECT_EQ(link->GetContent(), std::list<std::string>{"/data"});
    }
    else
    {
        EXPECT_EQ(head.get(), tail.get());
    }
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Consumers, CallbackAdHocLink, ::testing::ValuesIn(kAdHocCases),
                         [](const ::testing::TestParamInfo<AdHocCase>& info) { return std::string(info.param.name); });

TEST(CallbackConsumersTest, ChangeTimeLinkAndReferenceTime)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.SetJobId(42);
    // This start time plays two parts below: it is the reference time while the largest change
    // time is not in use, and the upper limit of the link once it is.
    callback.Bag()->Write("ScanStartTime", int64_t(5000));
    auto tail = std::make_shared<CItemConsumer>();
    CItemConsumerPtr head = tail;
    ASSERT_FALSE(callback.CreateAndAddFileCTimeConsumer(head).IsError());
    // The switch is still off, so the call succeeds but leaves the chain as it was.
    EXPECT_EQ(head.get(), tail.get());
    EXPECT_FALSE(callback.shouldOverrideScanReftTime());
    EXPECT_EQ(callback.getScanReftTime().AsUnixTime(), 5000);

    // The same head is used again, so the new link must sit directly in front of the tail.
    callback.SetUseLargestFileCTime(true);
    ASSERT_FALSE(callback.CreateAndAddFileCTimeConsumer(head).IsError());
    auto link = std::dynamic_pointer_cast<CMaxFileCTimeConsumer>(head);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->GetUpperLimit(), 5000);
    EXPECT_EQ(link->GetConsumerId(), 42);
    EXPECT_EQ(link->GetCallback(), &callback);
    EXPECT_EQ(link->GetNextConsumer().get(), tail.get());
    EXPECT_TRUE(callback.shouldOverrideScanReftTime());
    EXPECT_EQ(callback.getScanReftTime().AsUnixTime(), 0) << "no file seen: the epoch";

    // The first argument is the candidate and the second the limit. 4000 is above the initial 0
    // and below 5000, so it is taken; 3000 is below the stored 4000; 5000 is not below the limit.
    // The reference time therefore ends at 4000.
    EXPECT_TRUE(callback.RaiseLargestFileCTime(4000, 5000));
    EXPECT_FALSE(callback.RaiseLargestFileCTime(3000, 5000));
    EXPECT_FALSE(callback.RaiseLargestFileCTime(5000, 5000));
    EXPECT_EQ(callback.getScanReftTime().AsUnixTime(), 4000);
}

TEST(CallbackConsumersTest, PreviousJobIdPerBackupLevel)
{
    struct Case
    {
        uint32_t level;
        int64_t full, incr, synth, expected;
    };
    // Level 2 takes the larger of the full and incremental ids: 100 and 120 give 120, 150 and 120
    // give 150, and the synthetic 130 is ignored. Level 4 compares the full id with the synthetic
    // one in the same way, giving 130 and 150. Levels 0 and 1 have no previous job and give 0.
    const Case cases[] = {
        {2, 100, 120, 130, 120}, {4, 100, 120, 130, 130}, {1, 100, 120, 130, 0},
        {2, 150, 120, 130, 150}, {4, 150, 120, 130, 150}, {0, 150, 120, 130, 0},
    };
    CCallbackTestHome home;
    CTestCallback callback;
    for (const Case& c : cases)
    {
        // One callback serves all rows, so the level has to be set before each call.
        callback.SetBackupLevel(c.level);
        EXPECT_EQ(callback.GetPreviousJobId(c.full, c.incr, c.synth), c.expected) << c.level << " " << c.full;
    }
}

TEST(CallbackConsumersTest, ChangedSyncFoldersAreMergedInOrder)
{
    CCallbackTestHome home;
    CTestCallback callback;
    callback.AddLaptopSyncConsumer(std::make_shared<CFixedSyncConsumer>(std::vector<uint64_t>{7, 3}));
    callback.AddLaptopSyncConsumer(std::make_shared<CFixedSyncConsumer>(std::vector<uint64_t>{3, 9}));
    // The list starts with an id that no consumer reports, so the empty result shows that old
    // content is cleared even when no sync folders are configured.
    std::vector<uint64_t> ids{1};
    callback.GetChangedSyncFolders(ids);
    EXPECT_TRUE(ids.empty()) << "no sync folders configured";

    // One entry in the table is enough to turn the merge on. Ids 7 and 9 are not in the table and
    // are still reported.
    callback.GetSyncFolderTableRef()[3] = {"/home/a"};
    CLogCapture log(0);
    callback.GetChangedSyncFolders(ids);
    // {7, 3} and {3, 9} become 3, 7, 9: sorted, with the shared 3 kept once. It is also logged
    // once, though two consumers report it.
    EXPECT_EQ(ids, (std::vector<uint64_t>{3, 7, 9}));
    EXPECT_EQ(log.Count("Sync Folder ID [3] has changed", 0), 1u);
    EXPECT_EQ(log.Count("Sync Folder ID [7] has changed", 0), 1u);
    EXPECT_EQ(log.Count("Sync Folder ID [9] has changed", 0), 1u);
}

TEST(CallbackConsumersTest, SettingsDecisions)
{
    CCallbackTestHome home;
    CTestCallback callback;
    EXPECT_FALSE(callback.IsAdHocBackupJob());
    // With nothing written to the bag, all these settings read as false.
    EXPECT_FALSE(callback.IsDisableFailedFileProcessingForAdHocBackupJob());
    EXPECT_FALSE(callback.IsAutoSubclientDirCleanupEnabled());
    callback.Bag()->Write("OnDemandAdHoc::DisableFailedFileProcessing", true);
    callback.Bag()->Write("bEnableAutoSubclientDirCleanup", true);
    EXPECT_TRUE(callback.IsDisableFailedFileProcessingForAdHocBackupJob());
    EXPECT_TRUE(callback.IsAutoSubclientDirCleanupEnabled());
    // The clean-up switch is still true in the bag, so it is the application type that turns the
    // answer to false.
    callback.Bag()->Write("SC:DistributedAppType", int32_t(3));
    EXPECT_FALSE(callback.IsAutoSubclientDirCleanupEnabled()) << "never for a distributed application";
    for (int type : {2, 3, 5, 10})
        EXPECT_TRUE(callback.IsFileServerClientScan(type)) << type;
    for (int type : {0, 1, 4, 6, 11})
        EXPECT_FALSE(callback.IsFileServerClientScan(type)) << type;
}

TEST(CallbackConsumersTest, OnePathEnumeratorForTheProcess)
{
    CCallbackTestHome home;
    CTestCallback first;
    CTestCallback second;
    std::shared_ptr<CPathEnumerator> fromThreads[4];
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the array needs no lock. Odd threads ask the second
    // callback and even ones the first, so the first creation can be raced from both objects.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { fromThreads[i] = (i % 2 ? first : second).GetPathEnumertor(); });
    // All threads must be joined before the slots are read.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(fromThreads[0]);
    for (const auto& enumerator : fromThreads)
        EXPECT_EQ(enumerator.get(), fromThreads[0].get());
    EXPECT_EQ(first.GetPathEnumertor().get(), second.GetPathEnumertor().get());
}
