/*
 * Checks a string queue with a byte budget: the order of its entries, its item and byte counts,
 * and what happens once the held bytes pass the limit. The plain queue is driven through push and
 * pop alone. Two derived queues lower m_byteLimit to 4, so a single five-byte entry is enough to
 * make a push call dumpEntries. A pop whose entries have been spilled goes through fetch first,
 * which puts them back into m_entries.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Base/QdFIFO.h"
#include "ScratchFolder.h"
#include "support/CLogCapture.h"

TEST(QdFIFOTest, PopOnNewQueueGivesEmptyAndLeavesCounts)
{
    QdFIFO<std::string> queue("/tmp");
    EXPECT_TRUE(queue.empty());
    // The pop comes before the counts are read: a decrement below zero would turn the unsigned
    // counters into huge values.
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
    // Running sums of the lengths 1, 2 and 3, so only the characters count, with no overhead per
    // entry.
    const uint64_t bytesAfterPush[] = {1, 3, 6};
    for (int i = 0; i < 3; ++i)
    {
        queue.push(entries[i]);
        EXPECT_EQ(bytesAfterPush[i], queue.GetByteCount());
        EXPECT_EQ(uint64_t(i + 1), queue.GetItemCount());
    }
    // The oldest entry leaves first: 6 falls by 1, then by 2, then by 3.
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
    // Emptiness follows the item count, not the byte count: here one item holds zero bytes. The
    // pop below returns the same text as a pop on an empty queue, so a caller must ask empty() to
    // tell the two apart.
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(0u, queue.GetByteCount());
    EXPECT_EQ("", queue.pop());
    EXPECT_TRUE(queue.empty());
}

TEST(QdFIFOTest, OverBudgetKeepsEverythingInOrder)
{
    QdFIFO<std::string> queue("spill");
    // Each entry is 100001 bytes long, so the third push brings the total to 300003 and passes the
    // limit of 262144.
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
    ~LosingQueue() override { RemoveSpill(); }
    int fetches = 0;

protected:
    bool dumpEntries() override
    {
        // Returning true with m_entries cleared tells the base that the entries now live
        // elsewhere, so they go on counting as items.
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
    // Five bytes exceed the limit of 4, so the push has already dumped the entry: no bytes are
    // held, but one item is still counted.
    EXPECT_EQ(0u, queue.GetByteCount());
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ("", queue.pop());
    EXPECT_EQ(1, queue.fetches);
    // A draining loop ends.
    EXPECT_TRUE(queue.empty());
}

namespace
{
// Spills every held entry to one file in its spill folder and reads them back from it; a
// destructor that removes the spill file is the derived queue's own duty.
class FileSpillQueue : public QdFIFO<std::string>
{
public:
    // With removeOnDestruction false the spill file outlives the queue, which is the case the base
    // has to report.
    explicit FileSpillQueue(const std::string& folder, bool removeOnDestruction = true)
        : QdFIFO<std::string>(folder), m_removeOnDestruction(removeOnDestruction)
    {
        m_byteLimit = 4;
    }
    ~FileSpillQueue() override
    {
        if (m_removeOnDestruction)
            RemoveSpill();
    }
    std::string SpillFile() const { return GetSpillFolder() + "/queue.spill"; }

protected:
    bool dumpEntries() override
    {
        // Append mode keeps an earlier dump ahead of a later one when no fetch came between them.
        // Entries must not contain a newline, because fetch takes each line as one entry.
        std::ofstream out(SpillFile(), std::ios::app);
        for (const std::string& entry : m_entries)
            out << entry << '\n';
        // m_entries is cleared only after this test, so the entries stay in memory when the stream
        // has failed.
        if (!out)
            return false;
        m_entries.clear();
        return true;
    }
    void fetch() override
    {
        std::ifstream in(SpillFile());
        for (std::string line; std::getline(in, line);)
            m_entries.push_back(line);
        // The file goes once its lines are in memory. If it stayed, the next dump would append to
        // it and a later fetch would deliver the old entries again.
        in.close();
        ::remove(SpillFile().c_str());
    }
    void cleanup() override { ::remove(SpillFile().c_str()); }

private:
    bool m_removeOnDestruction;
};

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a dangling link also counts as existing.
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}
}  // namespace

// The base destructor cannot reach an override: the spilling queue removes its files from its own
// destructor, and one that forgets is reported instead of leaving files behind unnoticed.
TEST(QdFIFOTest, SpillFilesAreRemovedByTheDerivedDestructor)
{
    ScratchFolder folder;
    std::string spillFile;
    {
        FileSpillQueue queue(folder.Path());
        spillFile = queue.SpillFile();
        queue.push("first");
        queue.push("second");
        ASSERT_TRUE(Exists(spillFile));
        EXPECT_EQ("first", queue.pop()) << "spilled entries come back in order";
        // The pop has fetched both entries and removed the file. This push brings the held bytes
        // to 11, six for "second" and five for "third", so the file is written anew and the
        // destructor has something to remove.
        queue.push("third");
        ASSERT_TRUE(Exists(spillFile));
    }
    EXPECT_FALSE(Exists(spillFile));
}

TEST(QdFIFOTest, ASpillingQueueThatLeavesItsFilesIsReported)
{
    ScratchFolder folder;
    CLogCapture log(-1);
    {
        FileSpillQueue queue(folder.Path(), false);
        queue.push("12345");
    }
    EXPECT_TRUE(log.HasPart(-1, "were not removed")) << log.Dump();

    // Starts the count afresh, so that it covers only the two queues below.
    log.Clear();
    {
        FileSpillQueue queue(folder.Path());
        queue.push("12345");
    }
    {
        QdFIFO<std::string> plain(folder.Path());
        plain.push(std::string(300000, 'x'));  // over budget, but the base never spills
    }
    EXPECT_EQ(0u, log.Count("were not removed")) << log.Dump();
}
