#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <map>
#include <set>
#include <thread>

#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CFolderWalkerItem.h"
#include "Platform/ScanEngine/CItemInterface.h"
#include "WalkerTestSupport.h"

using namespace walkertest;

namespace
{
void MakeFiles(const std::string& folder, int files)
{
    mkdir(folder.c_str(), 0755);
    for (int f = 0; f < files; ++f)
        WriteFile(folder + "/f" + std::to_string(f));
}

std::string ParentOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

// Every path find lists is delivered exactly once, and every folder before anything below it.
void ExpectEachOnceFoldersFirst(const std::vector<Record>& records, const std::string& root,
                                const std::vector<std::string>& listed)
{
    std::multiset<std::string> delivered;
    for (const Record& record : records)
        delivered.insert(record.source);
    EXPECT_EQ(delivered, std::multiset<std::string>(listed.begin(), listed.end()));
    std::set<std::string> seen;
    size_t early = 0;
    for (const Record& record : records)
    {
        if (record.source != root && !seen.count(ParentOf(record.source)))
            ++early;
        seen.insert(record.source);
    }
    EXPECT_EQ(early, 0u) << "items delivered before their folder";
}

// A scan with four folder-level threads in which hand-off has to happen (MakeHandOffHook).
struct HandOffRun : ScanRun
{
    explicit HandOffRun(const std::string& root)
    {
        bag->Write("EnableFolderLevelMultithread", true);
        bag->Write("MaxWorkers", int32_t(4));
        callback->items->hook = MakeHandOffHook(callback, root);
    }
};

struct Shape
{
    const char* name;
    int width;  // files per folder
    int depth;  // folders in the chain below the root
};

class HandOffShapeTest : public ::testing::TestWithParam<Shape>
{
};
}

// A wide folder is shared out while it is listed, and a deep chain is walked by several threads:
// each entry once, folders before their content. In the wide folder with no sub-folders the
// files themselves reach the consumers from more than one thread.
TEST_P(HandOffShapeTest, SeveralThreadsDeliverEachEntryOnceFoldersFirst)
{
    const Shape& shape = GetParam();
    CTempDir temp;
    std::string root = temp.Path() + "/tree";
    std::string level = root;
    MakeFiles(level, shape.width);
    for (int d = 0; d < shape.depth; ++d)
    {
        level += "/d" + std::to_string(d);
        MakeFiles(level, shape.width);
    }
    std::vector<std::string> listed;
    ASSERT_TRUE(ListWithFind(root, listed));

    HandOffRun run(root);
    ASSERT_FALSE(run.Run({root}, 1).IsError());
    std::vector<Record> records = run.callback->items->Records();
    ExpectEachOnceFoldersFirst(records, root, listed);
    std::set<std::thread::id> threads, rootThreads;
    for (const Record& record : records)
    {
        threads.insert(record.thread);
        if (ParentOf(record.source) == root)
            rootThreads.insert(record.thread);
    }
    EXPECT_GT(threads.size(), 1u);
    EXPECT_LE(threads.size(), 4u);
    if (shape.depth == 0)
    {
        EXPECT_GT(rootThreads.size(), 1u) << "the folder's entries were not shared out";
    }
    EXPECT_EQ(run.callback->failures->Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Walker, HandOffShapeTest,
                         ::testing::Values(Shape{"WideFolder", 3000, 0}, Shape{"DeepChain", 100, 30}),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// Consumers that keep items (and let them go later on another thread) see them unchanged: the
// walker fills a new item while one is held. A stop code for a sub-folder met in the middle of a
// shared-out listing still keeps the walk out of that folder only.
TEST(WalkerHandOff, KeptItemsStayIntactAndStopCodesHold)
{
    for (int threads : {1, 4})
    {
        SCOPED_TRACE(threads);
        CTempDir temp;
        std::string root = temp.Path() + "/tree";
        MakeFiles(root, 1500);
        for (int s = 0; s < 5; ++s)
        {
            std::string folder = root + "/s" + std::to_string(s);
            MakeFiles(folder, 3);
            MakeFiles(folder + "/inner", 2);
        }
        std::string stopped = root + "/s2";
        std::vector<std::string> listed;
        ASSERT_TRUE(ListWithFind(root, listed));
        std::vector<std::string> expected;
        for (const std::string& path : listed)
            if (path.compare(0, stopped.size() + 1, stopped + "/") != 0)
                expected.push_back(path);

        HandOffRun run(root);
        if (threads == 1)
            run.bag->Write("EnableFolderLevelMultithread", false);
        // Every item is kept; a second thread checks each and lets it go while the walk goes on.
        std::mutex lock;
        std::condition_variable ready;
        std::deque<std::pair<CItemPtr, std::string>> held;
        std::vector<std::pair<CItemPtr, std::string>> keptToTheEnd;
        bool done = false;
        size_t changed = 0;
        std::thread releaser([&]() {
            std::unique_lock<std::mutex> guard(lock);
            for (;;)
            {
                ready.wait(guard, [&]() { return done || !held.empty(); });
                if (held.empty())
                    return;
                std::pair<CItemPtr, std::string> entry = std::move(held.front());
                held.pop_front();
                guard.unlock();
                if (entry.first->GetLocalFullyQualifiedItemName() != entry.second)
                    ++changed;
                entry.first.reset();
                guard.lock();
            }
        });
        auto waitForIdle = run.callback->items->hook;
        size_t count = 0;
        run.callback->items->hook = [&](const CItemPtr& ptrItem) {
            if (threads > 1)
            {
                const CZuError error = waitForIdle(ptrItem);
                if (error.IsError())
                    return error;
            }
            std::string path = ptrItem->GetLocalFullyQualifiedItemName();
            {
                std::lock_guard<std::mutex> guard(lock);
                if (++count % 2)
                    keptToTheEnd.emplace_back(ptrItem, path);
                else
                    held.emplace_back(ptrItem, path);
                ready.notify_one();
            }
            return path == stopped ? FXErrorUtil::ErrorQDResult(FXLOC, 20001, "Identified new mount path")
                                   : CZuError::Success();
        };
        CZuError error = run.Run({root}, 1);
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            ready.notify_one();
        }
        releaser.join();
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(changed, 0u);
        for (const auto& entry : keptToTheEnd)
            EXPECT_EQ(entry.first->GetLocalFullyQualifiedItemName(), entry.second);
        ExpectEachOnceFoldersFirst(run.callback->items->Records(), root, expected);
        EXPECT_EQ(run.manager->GetFinalStatus(), 0);
    }
}

// A thread about to enter a sub-folder queues the rest of its folder's entries and goes down at
// once, even while no other thread is idle; whichever thread is free first reads them. The other
// thread here is held busy with a second content root of the unit until the sub-folder's content
// (or, when nothing is entered, a file of the first root) was delivered. A stop code for the
// sub-folder leaves the entries with their owner; a stop code below it, while the entries wait,
// keeps the walk out of that folder only; a consumer error for one of the queued entries marks
// the unit failed and the walk goes on.
TEST(WalkerHandOff, RemainingEntriesQueuedWhileTheOwnerGoesDown)
{
    struct Case
    {
        const char* name;
        const char* stopped;  // below the root: the folder that gets a stop code
        bool failFile;
    };
    const Case cases[] = {{"entered", "", false},
                          {"stop code for the sub-folder", "/d0", false},
                          {"stop code below it", "/d0/d1", false},
                          {"consumer error", "", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTempDir temp;
        std::string root = temp.Path() + "/tree";
        std::string busyRoot = temp.Path() + "/TREE";  // the same unit: paths differ in letter case only
        MakeFiles(root, 100);
        MakeFiles(root + "/d0", 5);
        MakeFiles(root + "/d0/d1", 5);
        MakeFiles(busyRoot, 1);
        std::string sub = root + "/d0";
        std::string stopped = *c.stopped ? root + c.stopped : std::string();
        const bool entered = stopped != sub;
        std::string failed = root + "/f7";
        std::vector<std::string> listed;
        ASSERT_TRUE(ListWithFind(root, listed));
        std::vector<std::string> expected;
        for (const std::string& path : listed)
            if (stopped.empty() || path.compare(0, stopped.size() + 1, stopped + "/") != 0)
                expected.push_back(path);

        ScanRun run;
        run.bag->Write("EnableFolderLevelMultithread", true);
        run.bag->Write("MaxWorkers", int32_t(2));
        CLatch busy, released;
        run.callback->items->hook = [&](const CItemPtr& ptrItem) {
            std::string path = ptrItem->GetLocalFullyQualifiedItemName();
            if (path == busyRoot)
            {
                busy.CountDown();
                EXPECT_TRUE(released.WaitFor(1)) << "the first root's walk did not go on";
            }
            else if (path == root)
            {
                EXPECT_TRUE(busy.WaitFor(1)) << "the second thread did not take the second root";
            }
            else if (path == stopped)
            {
                return FXErrorUtil::ErrorQDResult(FXLOC, 20001, "Identified new mount path");
            }
            else if (path.compare(0, sub.size() + 1, sub + "/") == 0 ||
                     (ParentOf(path) == root && !S_ISDIR(ptrItem->GetAttributes())))
            {
                released.CountDown();
            }
            if (c.failFile && path == failed)
                return FXErrorUtil::ErrorWin32(FXLOC, 112, "disk full");
            return CZuError::Success();
        };
        // A failed item fails its unit only: the pass itself ends well.
        const CZuError error = run.Run({root, busyRoot}, 1);
        EXPECT_FALSE(error.IsError()) << error.AsString();
        std::vector<Record> records, busyRecords;
        for (const Record& record : run.callback->items->Records())
            (record.source.compare(0, busyRoot.size(), busyRoot) == 0 ? busyRecords : records).push_back(record);
        ExpectEachOnceFoldersFirst(records, root, expected);
        EXPECT_EQ(busyRecords.size(), 2u);
        if (entered)
        {
            size_t firstBelow = records.size(), firstFile = records.size();
            for (size_t i = records.size(); i-- > 0;)
            {
                if (records[i].source.compare(0, sub.size() + 1, sub + "/") == 0)
                    firstBelow = i;
                else if (ParentOf(records[i].source) == root && !S_ISDIR(records[i].mode))
                    firstFile = i;
            }
            EXPECT_LT(firstBelow, firstFile) << "the owner read its folder's files before it went down";
        }
        EXPECT_EQ(run.manager->GetFinalStatus() != 0, c.failFile);
        EXPECT_EQ(run.callback->failures->Count(), 0u);
    }
}

// The walker's item comes back when the last lent pointer goes, even while something the item
// owns holds a weak pointer to it (an item's index document does): otherwise every item would be
// a new allocation that is never freed.
TEST(WalkerHandOff, ItemHeldOnlyWeaklyByWhatItOwnsComesBack)
{
    struct WeakBack : CItemInterface
    {
        std::weak_ptr<CItem> item;
    };
    CFolderWalkerItem walkerItem;
    CFindFirstItem& first = walkerItem.Acquire();
    CItemPtr ptrLent = walkerItem.Lend();
    WeakBack* pDocument = new WeakBack();
    pDocument->item = ptrLent;
    ptrLent->AddInterface(99, pDocument);
    ptrLent.reset();
    EXPECT_EQ(&walkerItem.Acquire(), &first);
}
