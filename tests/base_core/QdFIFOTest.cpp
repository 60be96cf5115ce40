#include <gtest/gtest.h>

#include <string>

#include "Base/QdFIFO.h"

TEST(QdFIFOTest, PopOnNewQueueGivesEmptyAndLeavesCounts)
{
    QdFIFO<std::string> queue("/tmp");
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ("", queue.pop());
    EXPECT_EQ(0u, queue.GetItemCount());
    EXPECT_EQ(0u, queue.GetByteCount());
    EXPECT_EQ(262144u, queue.GetByteLimit());
    EXPECT_EQ("/tmp", queue.GetSpillFolder());
}

TEST(QdFIFOTest, OrderAndCounts)
{
    QdFIFO<std::string> queue("spill");
    const char* entries[] = {"a", "bb", "ccc"};
    const uint64_t bytesAfterPush[] = {1, 3, 6};
    for (int i = 0; i < 3; ++i)
    {
        queue.push(entries[i]);
        EXPECT_EQ(bytesAfterPush[i], queue.GetByteCount());
        EXPECT_EQ(uint64_t(i + 1), queue.GetItemCount());
    }
    const uint64_t bytesAfterPop[] = {5, 3, 0};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(entries[i], queue.pop());
        EXPECT_EQ(bytesAfterPop[i], queue.GetByteCount());
        EXPECT_EQ(uint64_t(2 - i), queue.GetItemCount());
    }
    EXPECT_TRUE(queue.empty());
}

TEST(QdFIFOTest, EmptyEntryCountsAsItem)
{
    QdFIFO<std::string> queue("spill");
    queue.push("");
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(0u, queue.GetByteCount());
    EXPECT_EQ("", queue.pop());
    EXPECT_TRUE(queue.empty());
}

TEST(QdFIFOTest, OverBudgetKeepsEverythingInOrder)
{
    QdFIFO<std::string> queue("spill");
    const std::string block(100000, 'x');
    for (int i = 0; i < 5; ++i)
        queue.push(block + std::to_string(i));
    EXPECT_GT(queue.GetByteCount(), 262144u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(block + std::to_string(i), queue.pop());
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(0u, queue.GetByteCount());
}

namespace
{
// Claims to spill but keeps nothing: entries counted as spilled can never come back.
class LosingQueue : public QdFIFO<std::string>
{
public:
    LosingQueue() : QdFIFO<std::string>("spill") { m_byteLimit = 4; }
    int fetches = 0;

protected:
    bool dumpEntries() override
    {
        m_entries.clear();
        return true;
    }
    void fetch() override { ++fetches; }
};
}  // namespace

TEST(QdFIFOTest, SpilledEntriesThatCannotBeFetchedDoNotKeepTheQueueBusy)
{
    LosingQueue queue;
    queue.push("12345");
    EXPECT_EQ(0u, queue.GetByteCount());
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ("", queue.pop());
    EXPECT_EQ(1, queue.fetches);
    // A draining loop ends.
    EXPECT_TRUE(queue.empty());
}
