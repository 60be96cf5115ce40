// The worker pool and the basic scanner on their own: every job handed to the pool runs before the
// wait returns, and the scanner walks its content's physical-media units with one worker each.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Platform/ScanEngine/QdThreadPool.h"
#include "Scan/Solr/SolrCloud/CSolrCloudBasicScanner.h"
#include "SolrTestSupport.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// Records the source path of every item any scan thread delivers.
class CRecordingConsumer : public CItemConsumer
{
public:
    // Several scan threads may call this at once, so the set is changed under the lock. A path
    // delivered twice is kept once, so a count of 1 later proves delivery but not that it happened
    // a single time.
    CZuError Process(const CItemPtr& ptrItem) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        paths.insert(ptrItem->GetSourceFullyQualifiedItemName());
        return CZuError::Success();
    }
    std::mutex m_lock;
    std::set<std::string> paths;
};

class CRecordingCallback : public CScannerCallback
{
public:
    // Every request gets a new handler around the same consumer, which gathers the items of all
    // threads in one set.
    CZuError GetOutputHandler(const std::string&, std::shared_ptr<COutputHandler>& ptrHandler) override
    {
        ptrHandler = std::make_shared<CConsumerOutputHandler>(consumer);
        return CZuError::Success();
    }
    std::shared_ptr<CRecordingConsumer> consumer = std::make_shared<CRecordingConsumer>();
};

// Atomic because the pool's workers raise it in parallel. It is shared by the two pool tests, so
// each sets it back to 0 first.
std::atomic<int> g_jobsRun{0};
void* CountJob(void*)
{
    ++g_jobsRun;
    return nullptr;
}
}  // namespace

TEST(IndexWorkerPool, RunsEveryJobHandedOverBeforeTheWaitReturns)
{
    g_jobsRun = 0;
    QdThreadPool pool;
    ASSERT_TRUE(pool.initThreadPool("BasicScannerPrivate", 200, 3, 4, 3));
    EXPECT_EQ(3u, pool.getMinCount());
    EXPECT_EQ(4u, pool.getMaxCount());
    // Far more jobs than the four workers allowed, so most of them have to wait for a free one.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(0, pool.doWork(&CountJob, nullptr));
    EXPECT_TRUE(pool.waitForAllThreads(true, false, true, uint32_t(-1)));
    // Exact only because the wait has returned. Read earlier, it could miss jobs still queued or
    // running.
    EXPECT_EQ(50, g_jobsRun.load());
    // A closed pool takes no more jobs; an unstarted one none at all.
    EXPECT_EQ(-1, pool.doWork(&CountJob, nullptr));
    QdThreadPool unstarted;
    EXPECT_EQ(-1, unstarted.doWork(&CountJob, nullptr));
    // Refused because the minimum of 5 is above the maximum of 4.
    EXPECT_FALSE(unstarted.initThreadPool("x", 200, 5, 4, 5));
}

TEST(IndexWorkerPool, DestroyingThePoolWaitsForItsJobs)
{
    g_jobsRun = 0;
    {
        // The inner block ends the pool's life before the counter is read. No wait is called, so
        // the destructor alone has to let all 20 jobs finish.
        QdThreadPool pool;
        ASSERT_TRUE(pool.initThreadPool("BasicScannerPrivate", 200, 2, 3, 2));
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(0, pool.doWork(&CountJob, nullptr));
    }
    EXPECT_EQ(20, g_jobsRun.load());
}

TEST(IndexBasicScanner, WalksEachPhysicalMediaUnitWithOneWorker)
{
    CTempAgentHome home("basicscanner");
    const std::string tree = home.Path() + "/tree";
    solrtest::MakeFolder(tree, {{"a/one", "1"}, {"a/two", "22"}, {"b/three", "333"}, {"c/d/four", "4444"}});
    std::shared_ptr<CRecordingCallback> callback = std::make_shared<CRecordingCallback>();
    CSolrCloudBasicScanner scanner(7, "Instance001", callback);
    for (const char* folder : {"/a", "/b", "/c"})
        ASSERT_FALSE(scanner.AddLocalContentItem(tree + folder).IsError());
    // Until the work units are final, any path passes as content. The same call is strict after
    // the scan, as the last checks show.
    EXPECT_TRUE(scanner.IsItemValidContent("/anything/before/the/units/are/final"));

    // Must exist before Start, which is when the pool sizes and the wait are logged.
    CLogCapture log(2);
    ASSERT_FALSE(scanner.Initialize().IsError());
    CZuError error = scanner.Start();
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_FALSE(scanner.WaitForScanToComplete().IsError());

    // How many units three folders give is not fixed here, so the test asks for at least one and
    // measures the rest against the real number.
    const size_t units = scanner.GetWorkUnitManager()->GetPhysicalMediaVolumeWorkUnitMap().size();
    ASSERT_GE(units, 1u);
    EXPECT_EQ(units, scanner.GetPrivate()->m_workers.size());
    // The maximum is one above the number of units: a single unit gives MinThreads=[1],
    // MaxThread=[2].
    const std::string sizes = "Thread pool, MinThreads=[" + std::to_string(units) + "], MaxThread=[" + std::to_string(units + 1) + "]";
    EXPECT_TRUE(log.Has(1, sizes)) << log.Dump();
    EXPECT_TRUE(log.Has(2, "Wait for scan work threads completed")) << log.Dump();
    for (const char* file : {"/a/one", "/a/two", "/b/three", "/c/d/four"})
        EXPECT_EQ(1u, callback->consumer->paths.count(tree + file)) << file;
    EXPECT_TRUE(scanner.IsItemValidContent(tree + "/a/one"));
    EXPECT_FALSE(scanner.IsItemValidContent(home.Path() + "/elsewhere"));
    // "/ab" starts with the text of the folder "/a" but does not lie below it, so comparing
    // prefixes alone would wrongly accept it.
    EXPECT_FALSE(scanner.IsItemValidContent(tree + "/ab"));
}

// No content was added, so Start has no unit to hand out and must fail with this error instead of
// finishing as an empty scan.
TEST(IndexBasicScanner, NoWorkUnitMeansNothingToDo)
{
    CTempAgentHome home("basicscanner");
    CSolrCloudBasicScanner scanner(7, "Instance001", std::make_shared<CRecordingCallback>());
    CZuError error = scanner.Start();
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidParameter)) << error.AsString();
    EXPECT_NE(std::string::npos, error.AsString().find("There is nothing to back up"));
}

// "/a" is added three times over two calls and kept once, while "/A" stays an entry of its own
// because letter case counts. An empty list is accepted and adds nothing.
TEST(IndexBasicScanner, FilterListsKeepEachExactTextOnce)
{
    CSolrCloudBasicScanner scanner(7, "Instance001", std::make_shared<CRecordingCallback>());
    ASSERT_FALSE(scanner.AddFilterItems({"/a", "/a", "/A"}).IsError());
    ASSERT_FALSE(scanner.AddFilterItem("/a").IsError());
    ASSERT_FALSE(scanner.AddScanContentExceptionItems({}).IsError());
    EXPECT_EQ((CSolrCloudBasicScannerPrivate::ItemSet{"/A", "/a"}), scanner.GetPrivate()->m_filters);
    EXPECT_TRUE(scanner.GetPrivate()->m_contentExceptions.empty());
}
