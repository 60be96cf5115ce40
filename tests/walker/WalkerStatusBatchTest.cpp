#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/ScanEngine/CStatusBatch.h"
#include "WalkerTestSupport.h"

using namespace walkertest;

namespace
{
// The items of a one-thread walk of the long-path pass (a pass that leaves no long paths for
// later), in the order they were delivered.
std::vector<Record> WalkLongPathPass(const std::string& root, bool bPlain)
{
    CStatusBatch::ForcePlainReads(bPlain);
    ScanRun run;
    run.bag->Write("ProcessLongPaths", false);
    const CZuError error = run.Run({root}, 1);
    CStatusBatch::ForcePlainReads(false);
    EXPECT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(run.manager->GetFinalStatus(), 0);
    EXPECT_EQ(run.callback->failures->Count(), 0u);
    return run.callback->items->Records();
}
}

// The pass's one thread reads its status in batches through io_uring where the kernel allows
// it, or one entry at a time: both give the same items with the same status, in the same order,
// and exactly what find lists (odd names, a path longer than 4096 bytes, links not followed).
TEST(WalkerStatusBatch, BatchedAndPlainReadsGiveTheSameItemsInOrder)
{
    {
        CStatusBatch probe;
        if (!probe.IsBatched())
            std::cerr << "io_uring is not available here: both walks read status one entry at a time\n";
    }
    CTempDir temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string root = temp.Path() + "/tree";
    if (!MakeOddTree(root))
        GTEST_SKIP() << "python3 or the tree generator is not available";
    // A folder of more entries than one batch, so that batches follow each other.
    const std::string wide = root + "/wide";
    ASSERT_EQ(0, mkdir(wide.c_str(), 0755));
    for (size_t f = 0; f < 3 * CStatusBatch::kDepth + 5; ++f)
        WriteFile(wide + "/f" + std::to_string(f));
    std::vector<std::string> expected;
    ASSERT_TRUE(ListWithFind(root, expected));

    const std::vector<Record> batched = WalkLongPathPass(root, false);
    const std::vector<Record> plain = WalkLongPathPass(root, true);
    ASSERT_EQ(expected.size(), batched.size());
    ASSERT_EQ(batched.size(), plain.size());
    for (size_t i = 0; i < batched.size(); ++i)
    {
        EXPECT_EQ(plain[i].source, batched[i].source) << i;
        EXPECT_EQ(plain[i].local, batched[i].local) << i;
        EXPECT_EQ(plain[i].mode, batched[i].mode) << plain[i].source;
        EXPECT_EQ(plain[i].size, batched[i].size) << plain[i].source;
        EXPECT_EQ(plain[i].error, batched[i].error) << plain[i].source;
    }
    std::multiset<std::string> seen;
    for (const Record& record : batched)
        seen.insert(record.source);
    EXPECT_EQ(std::multiset<std::string>(expected.begin(), expected.end()), seen);
}
