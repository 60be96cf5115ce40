#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ScanEngine/CUnixThreadFlatCollectFile.h"
#include "support/CTempAgentHome.h"

// The shared-writer type: each thread fills a block of its own, the writer's lock is taken once
// per block. What callers rely on: no accepted line is lost, the lines of one thread keep their
// order, nothing of one writer ends up in another.
namespace
{
std::string Line(int thread, int i) { return "*?" "?/t" + std::to_string(thread) + "/" + std::to_string(i); }

// thread -> the numbers of its lines, in file order.
std::map<int, std::vector<int>> LinesByThread(const std::string& text)
{
    std::map<int, std::vector<int>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        int thread = -1, i = -1;
        EXPECT_EQ(2, sscanf(line.c_str(), "*?" "?/t%d/%d", &thread, &i)) << line;
        lines[thread].push_back(i);
    }
    return lines;
}

// Threads write until a write fails; Close comes while they write. Every line a thread was told
// was written is in the file, in the thread's order, and no other: a line either makes it into
// the file or its writer hears that it did not.
TEST(SharedCollectFile, CloseWhileThreadsWriteLosesNoAcceptedLine)
{
    CTempAgentHome folder("skerro_shared");
    const std::string name = folder.Path() + "/CollectShared.qdf";
    CUnixThreadFlatCollectFile writer(0, name, "w");
    const int kThreads = 6, kBeforeClose = 5000;
    std::mutex mutex;
    std::condition_variable started;
    int ready = 0;
    std::vector<int> accepted(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0;; ++i)
            {
                if (writer.RawWriteItem(Line(t, i), 0).IsError())
                    break;
                accepted[t] = i + 1;
                if (i + 1 == kBeforeClose)
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++ready;
                    started.notify_one();
                }
            }
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        started.wait(lock, [&] { return ready == kThreads; });
    }
    ASSERT_FALSE(writer.Close().IsError());
    for (std::thread& thread : threads)
        thread.join();

    std::map<int, std::vector<int>> lines = LinesByThread(CTempAgentHome::ReadFile(name));
    uint64_t total = 0;
    for (int t = 0; t < kThreads; ++t)
    {
        const std::vector<int>& mine = lines[t];
        ASSERT_EQ(size_t(accepted[t]), mine.size()) << "thread " << t;
        for (size_t i = 0; i < mine.size(); ++i)
            ASSERT_EQ(int(i), mine[i]) << "thread " << t << " lines out of order";
        total += mine.size();
    }
    EXPECT_EQ(total, writer.getProcessedItemsCount());
}

// Writers made one after another (often at the same address) by the same threads: each file
// holds its own lines only, none left over from a writer before it.
TEST(SharedCollectFile, WritersOneAfterAnotherKeepTheirOwnLines)
{
    CTempAgentHome folder("skerro_shared");
    for (int round = 0; round < 12; ++round)
    {
        const std::string name = folder.Path() + "/Collect" + std::to_string(round) + ".qdf";
        auto writer = std::make_unique<CUnixThreadFlatCollectFile>(0, name, "w");
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i)
                    ASSERT_FALSE(writer->RawWriteItem(Line(t, round * 1000 + i), 0).IsError());
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(300u, writer->getProcessedItemsCount());
        ASSERT_FALSE(writer->Close().IsError());
        writer.reset();
        std::map<int, std::vector<int>> lines = LinesByThread(CTempAgentHome::ReadFile(name));
        for (int t = 0; t < 3; ++t)
        {
            ASSERT_EQ(100u, lines[t].size()) << "round " << round;
            EXPECT_EQ(round * 1000, lines[t].front());
            EXPECT_EQ(round * 1000 + 99, lines[t].back());
        }
    }
}

// Reopening: "a" keeps what was written and adds after it, "w" starts empty; a write after
// Close is refused rather than kept in a block.
TEST(SharedCollectFile, ReopenKeepsOrDropsContentAsTheModeSays)
{
    CTempAgentHome folder("skerro_shared");
    const std::string name = folder.Path() + "/CollectShared.qdf";
    CUnixThreadFlatCollectFile writer(0, name, "w");
    ASSERT_FALSE(writer.RawWriteItem(Line(0, 1), 0).IsError());
    ASSERT_FALSE(writer.Close().IsError());
    EXPECT_TRUE(writer.RawWriteItem(Line(0, 99), 0).IsError());
    ASSERT_FALSE(writer.Open("a").IsError());
    std::thread([&] { EXPECT_FALSE(writer.RawWriteItem(Line(1, 2), 0).IsError()); }).join();
    EXPECT_EQ(2u, writer.getProcessedItemsCount());
    ASSERT_FALSE(writer.Close().IsError());
    EXPECT_EQ(Line(0, 1) + "\n" + Line(1, 2) + "\n", CTempAgentHome::ReadFile(name));

    ASSERT_FALSE(writer.Open("w").IsError());
    EXPECT_EQ(0u, writer.getProcessedItemsCount());
    EXPECT_EQ(0u, writer.tellp());
    ASSERT_FALSE(writer.RawWriteItem(Line(0, 3), 0).IsError());
    ASSERT_FALSE(writer.Close().IsError());
    EXPECT_EQ(Line(0, 3) + "\n", CTempAgentHome::ReadFile(name));
}
} // namespace
