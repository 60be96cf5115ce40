// The SnapDiff consumer above a volume's chain: changed items go to the collect file (counted,
// selected, with their ancestors), deleted files and folders become deletion lines that read back
// as their paths, other types are skipped, and the dir-change consumer is found through any
// number of chain links, also by scan threads that bring their first items at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/SnapDiff/CSnapDiffConsumer.h"
#include "Scan/SnapDiff/CSnapDiffItem.h"
#include "Scan/SnapDiff/CSnapDiffItemInterface.h"
#include "support/CTempAgentHome.h"

namespace
{
// Releases the threads together once all have arrived.
class CStartLatch
{
public:
    // The count must equal the number of threads that will arrive; with fewer arrivals, those
    // already waiting would not be released.
    explicit CStartLatch(int count) : m_count(count) {}
    void ArriveAndWait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The last thread to arrive brings the count to 0, wakes the others and goes on without
        // waiting. The latch serves once: a further arrival would make the count -1 and wait for a
        // 0 that does not come back.
        if (--m_count == 0)
            m_condition.notify_all();
        else
            m_condition.wait(guard, [this]() { return m_count == 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_condition;
    int m_count;
};

// Stands in for a consumer and notes the source names in order of arrival. It has no lock, so it
// suits items that come from one thread at a time.
class CRecorder : public CItemConsumer
{
public:
    CZuError Process(const CItemPtr& ptrItem) override
    {
        names.push_back(ptrItem->GetSourceFullyQualifiedItemName());
        return CZuError::Success();
    }
    std::vector<std::string> names;
};

// Builds an item whose source path lies below /snap in the snapshot. The change type travels in
// the attached interface; without one, nType has no effect and the item counts as changed.
std::shared_ptr<CSnapDiffItem> Item(const std::string& strSource, int32_t nType, bool bInterface = true)
{
    struct stat status = {};
    // The mode is that of a regular file even for a deleted folder, so the consumer has to tell
    // files from folders by the change type.
    status.st_mode = S_IFREG | 0644;
    status.st_size = 5;
    auto item = std::make_shared<CSnapDiffItem>(std::make_shared<CBag>(), "/snap" + strSource, strSource, status);
    if (bInterface)
        item->AddInterface(CSnapDiffItemInterface::kInterfaceId, new CSnapDiffItemInterface(nType));
    return item;
}

// Wires the consumers from the end to the head, since each link takes its successor when it is
// made. An item enters at head, and the collect file's consumer lies behind two plain links that
// the head has to look through.
struct Chain
{
    explicit Chain(const std::string& file)
    {
        collect = std::make_shared<CFlatCollectFile>(1, file, "w");
        ancestors = std::make_shared<CRecorder>();
        dirChange = std::make_shared<CRecorder>();
        // The dir-change recorder and the collect file are separate targets, which lets the test
        // show that changes reach the file while the recorder stays empty.
        end = std::make_shared<CDirChangeCollectItemConsumer>(0, nullptr, dirChange, nullptr, collect);
        end->SetAncestorConsumer(ancestors);
        // Two links between the SnapDiff consumer and the end of the chain.
        link = std::make_shared<CItemConsumerChain>(std::make_shared<CItemConsumerChain>(end, 3), 2);
        head = std::make_shared<CSnapDiffConsumer>(link, 1);
    }
    std::shared_ptr<CFlatCollectFile> collect;
    std::shared_ptr<CRecorder> ancestors, dirChange;
    std::shared_ptr<CDirChangeCollectItemConsumer> end;
    std::shared_ptr<CItemConsumerChain> link;
    std::shared_ptr<CSnapDiffConsumer> head;
};
}  // namespace

// Sends items of types 0, 1, 2 and 3 through the chain, then reads the collect file back and sorts
// its lines into item lines and deletion lines.
TEST(SnapDiffConsumer, ChangesAndDeletionsReachTheCollectFile)
{
    CTempAgentHome home("skerro_sdconsumer");
    const std::string file = home.Path() + "/CollectInc1.qdf";
    Chain chain(file);
    const struct
    {
        const char* path;
        int32_t type;
        bool interface;
    } items[] = {
        {"/data/changed", 0, true},  {"/data/no interface", 0, false}, {"/data/gone file", 2, true},
        {"/data/gone\nline", 2, true}, {"/data/gone folder", 3, true},   {"/data/unknown", 1, true},
    };
    for (const auto& i : items)
    {
        auto item = Item(i.path, i.type, i.interface);
        ASSERT_FALSE(chain.head->Process(item).IsError()) << i.path;
        // Only type 0 selects an item. Deletions are written to the file but stay unselected, and
        // type 1 succeeds without leaving a line.
        EXPECT_EQ(i.type == 0, item->isSelected()) << i.path;
    }
    // The file is closed before it is read back, so that no line is still held in a buffer.
    ASSERT_FALSE(chain.collect->Close().IsError());
    // Changed items: collect line, counted, ancestors; the image sees nothing.
    EXPECT_EQ((std::vector<std::string>{"/data/changed", "/data/no interface"}), chain.ancestors->names);
    EXPECT_TRUE(chain.dirChange->names.empty());
    std::vector<std::string> paths, deletions;
    for (const std::string& line : CTempAgentHome::ReadLines(file))
    {
        std::string start, path;
        bool hasSize = false;
        uint64_t size = 0;
        if (line.compare(0, 2, "??") == 0)
        {
            std::string decoded;
            CCollectLineCodec::Decode(line.substr(3), decoded);
            // The three leading characters are kept and the decoded path is put behind them. The
            // name with a line break shows why the path is encoded: it has to fit on one line and
            // still come back whole.
            deletions.push_back(line.substr(0, 3) + decoded);
        }
        else if (CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size))
            paths.push_back(path);
        else
            ADD_FAILURE() << "unreadable line [" << line << "]";
    }
    EXPECT_EQ((std::vector<std::string>{"/data/changed", "/data/no interface"}), paths);
    EXPECT_EQ((std::vector<std::string>{"??d/data/gone file", "??d/data/gone\nline", "??D/data/gone folder"}), deletions);
}

// The chain ends in a plain recorder, so the search finds nothing. The second item must fail like
// the first: an unsuccessful search may not be remembered as done.
TEST(SnapDiffConsumer, ChainWithoutDirChangeConsumerFailsEveryItem)
{
    auto head = std::make_shared<CSnapDiffConsumer>(std::make_shared<CItemConsumerChain>(std::make_shared<CRecorder>(), 2), 1);
    for (int i = 0; i < 2; ++i)
    {
        const CZuError error = head->Process(Item("/data/x", 0));
        ASSERT_TRUE(error.IsError());
        EXPECT_NE(std::string::npos, error.AsString().find("Unable to find instance of CDirChangeCollectItemConsumer"));
    }
}

// Scan threads that share one consumer bring their first items together.
TEST(SnapDiffConsumer, ConcurrentFirstItems)
{
    CTempAgentHome home("skerro_sdconsumer");
    Chain chain(home.Path() + "/CollectInc1.qdf");
    const int kThreads = 4;
    // Lets the threads reach Process at nearly the same moment, so that their first items compete
    // in the search for the dir-change consumer.
    CStartLatch start(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // The thread's number is captured by value because the loop goes on changing t while the
    // threads run; the other variables outlive the threads and are captured by reference.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t]() {
            start.ArriveAndWait();
            if (chain.head->Process(Item("/data/d" + std::to_string(t), 2)).IsError())
                ++failures;
        });
    // Joined before the counter is read and the file is closed, so no thread is still writing.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, failures.load());
    ASSERT_FALSE(chain.collect->Close().IsError());
    // Type 2 gives one deletion line for each item, so four threads must leave four lines; a lost
    // or broken line would change the count.
    EXPECT_EQ(size_t(kThreads), CTempAgentHome::ReadLines(home.Path() + "/CollectInc1.qdf").size());
}
