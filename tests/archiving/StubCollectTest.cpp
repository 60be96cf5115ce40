// The StubCollect files of an archiving scan: the line of one candidate, the entry limit under
// concurrent scan threads, the post-processing of each volume's collect and StubCollect files, and
// their consolidation into StubCollect.qdf.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/Brindle/CArchiveItemConsumer.h"
#include "Scan/Brindle/CPostProcessCollectFilesBrindle.h"
#include "Scan/Brindle/CStubCandidateConsumer.h"
#include "Scan/COutputResources.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
const int64_t kStubbingTime = 1700000000;

CItemPtr FileItem(const std::string& local, const std::string& source, uint64_t inode)
{
    CItemPtr item = std::make_shared<CItem>(nullptr, local, source);
    struct stat status = {};
    status.st_mode = S_IFREG | 0644;
    status.st_ino = ino_t(inode);
    status.st_size = 10;
    item->SetStatData(status);
    return item;
}

std::shared_ptr<CStubCandidateConsumer> StubCollect(const std::string& path, uint32_t limit = 0)
{
    return std::make_shared<CStubCandidateConsumer>(0, path, "w", CTimeStamp::FromUnixTime(kStubbingTime), limit,
                                                    CTimeStamp::FromUnixTime(kStubbingTime), nullptr);
}

// A volume's chain head over its collect file and StubCollect file, with no evaluator or link.
std::shared_ptr<CArchiveItemConsumer> Head(const std::string& collect, const std::shared_ptr<CStubCandidateConsumer>& stubs)
{
    return std::make_shared<CArchiveItemConsumer>(0, collect, "w", false, nullptr, nullptr, nullptr, stubs, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr);
}

struct LineRow
{
    const char* name;
    uint64_t inode;
    const char* guid;  // nullptr: the item bag has none
    const char* source;
    const char* line;
};

class StubCollectLine : public ::testing::TestWithParam<LineRow>
{
};
}  // namespace

// The line the next archiving phase reads: escaped source path, file id (or -1 when its low 32
// bits are not positive), stubbing time, GUID ("NO_DATA_GUID" when absent) and "R" whenever the
// GUID field is not empty.
TEST_P(StubCollectLine, HoldsTheFieldsInOrder)
{
    CStubCandidateConsumer consumer(0, "", "w", CTimeStamp::FromUnixTime(kStubbingTime), 0, CTimeStamp(), nullptr);
    CItemPtr item = FileItem("/snap/x", GetParam().source, GetParam().inode);
    if (GetParam().guid)
        item->GetItemBag()->Write("DATA_VERSION_GUID", std::string(GetParam().guid));
    EXPECT_EQ(GetParam().line, consumer.FormatLine(*item));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StubCollectLine,
    ::testing::Values(LineRow{"NoGuid", 77, nullptr, "/data/a.pdf", "|/data/a.pdf:77|1700000000:NO_DATA_GUID|R\n"},
                      LineRow{"EmptyGuid", 77, "", "/data/a.pdf", "|/data/a.pdf:77|1700000000:|\n"},
                      LineRow{"Guid", 77, "G-1", "/data/a.pdf", "|/data/a.pdf:77|1700000000:G-1|R\n"},
                      LineRow{"IdZero", 0, nullptr, "/d/z", "|/d/z:-1|1700000000:NO_DATA_GUID|R\n"},
                      LineRow{"IdLow32Negative", 0x80000001ull, nullptr, "/d/n", "|/d/n:-1|1700000000:NO_DATA_GUID|R\n"},
                      LineRow{"IdHighBitsKept", 0x100000005ull, nullptr, "/d/h", "|/d/h:4294967301|1700000000:NO_DATA_GUID|R\n"}),
    [](const ::testing::TestParamInfo<LineRow>& info) { return std::string(info.param.name); });

// A name with "|" or a line feed never forges a field or a line.
TEST(StubCollectLineEscaping, NameNeverBreaksTheLine)
{
    CStubCandidateConsumer consumer(0, "", "w", CTimeStamp::FromUnixTime(kStubbingTime), 0, CTimeStamp(), nullptr);
    const std::string line = consumer.FormatLine(*FileItem("/d/x", "/d/a|b\nc", 9));
    EXPECT_EQ(1u, std::count(line.begin(), line.end(), '\n')) << line;
    EXPECT_EQ(3u, std::count(line.begin(), line.end(), '|')) << line;
    EXPECT_EQ("/d/a|b\nc", decodeFileName(line.substr(1, line.find(":9|") - 1))) << line;
    EXPECT_EQ(":9|1700000000:NO_DATA_GUID|R\n", line.substr(line.find(":9|"))) << line;
}

// With the limit set, exactly that many lines reach the file however many scan threads hand in
// candidates at once, and every refused candidate logs one line and is success.
TEST(StubCollectLimit, HoldsExactlyUnderConcurrentThreads)
{
    CTempAgentHome home("skerro_stubcollect");
    ASSERT_FALSE(home.Path().empty());
    for (uint32_t limit : {0u, 37u})
    {
        CLogCapture log(0);
        const std::string path = home.Path() + "/StubCollect_0001.qdf";
        std::shared_ptr<CStubCandidateConsumer> consumer = StubCollect(path, limit);
        const int kThreads = 4;
        const int kEach = 25;
        std::mutex mutex;
        std::condition_variable ready;
        int waiting = 0;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                {
                    // All threads start together.
                    std::unique_lock<std::mutex> lock(mutex);
                    if (++waiting == kThreads)
                        ready.notify_all();
                    else
                        ready.wait(lock, [&] { return waiting == kThreads; });
                }
                for (int i = 0; i < kEach; ++i)
                {
                    const std::string name = "/v/t" + std::to_string(t) + "_" + std::to_string(i);
                    if (consumer->Process(FileItem(name, "", uint64_t(t * 1000 + i + 1))).IsError())
                        ++failures;
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_FALSE(consumer->Close().IsError());
        const size_t expected = limit == 0 ? size_t(kThreads * kEach) : limit;
        const std::vector<std::string> lines = CTempAgentHome::ReadLines(path);
        EXPECT_EQ(0, failures.load());
        EXPECT_EQ(expected, lines.size());
        EXPECT_EQ(expected, consumer->getProcessedItemsCount());
        std::set<std::string> distinct(lines.begin(), lines.end());
        EXPECT_EQ(expected, distinct.size());
        for (const std::string& line : lines)
            EXPECT_EQ(0u, line.find("|/v/t")) << line;
        EXPECT_EQ(size_t(kThreads * kEach) - expected, log.Count("not adding to '", 0));
        if (limit != 0)
        {
            EXPECT_TRUE(log.HasPart(0, "Total archive items collect [37] >= limit [37], not adding to '/v/t"));
        }
    }
}

namespace
{
struct PostRow
{
    const char* name;
    bool collectItems;
    int candidates;
    bool collectKept;
    bool stubCollectKept;
    bool pointerKept;
};

class ArchivingPostProcessing : public ::testing::TestWithParam<PostRow>
{
};
}  // namespace

// The outcome table of the collect post-processing, on real files.
TEST_P(ArchivingPostProcessing, KeepsWhatTheNextStepsNeed)
{
    CTempAgentHome home("skerro_stubcollect");
    ASSERT_FALSE(home.Path().empty());
    const std::string collect = home.Path() + "/CollectInc1.qdf";
    const std::string stubs = home.Path() + "/StubCollect_0001.qdf";
    std::shared_ptr<CStubCandidateConsumer> stubCollect = StubCollect(stubs);
    std::shared_ptr<CArchiveItemConsumer> head = Head(collect, stubCollect);
    if (GetParam().collectItems)
    {
        ASSERT_FALSE(head->RawWriteItem("*?" "?/data/a|5", 5).IsError());
    }
    for (int i = 0; i < GetParam().candidates; ++i)
        ASSERT_FALSE(stubCollect->Process(FileItem("/data/c" + std::to_string(i), "", 10 + i)).IsError());

    std::list<COutputResources> resources(1);
    resources.front().m_nIndex = 1;
    resources.front().m_ptrCollectConsumer = head;
    EXPECT_FALSE(CPostProcessCollectFilesBrindle(nullptr, resources).Run().IsError());
    EXPECT_EQ(GetParam().collectKept, CTempAgentHome::Exists(collect));
    EXPECT_EQ(GetParam().stubCollectKept, CTempAgentHome::Exists(stubs));
    EXPECT_EQ(GetParam().pointerKept, bool(resources.front().m_ptrCollectConsumer));
    if (GetParam().stubCollectKept)
    {
        EXPECT_EQ(size_t(GetParam().candidates), CTempAgentHome::ReadLines(stubs).size());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ArchivingPostProcessing,
                         ::testing::Values(PostRow{"EmptyNoCandidates", false, 0, false, false, false},
                                           PostRow{"EmptyWithCandidates", false, 2, false, true, true},
                                           PostRow{"ItemsNoCandidates", true, 0, true, true, true},
                                           PostRow{"ItemsAndCandidates", true, 3, true, true, true}),
                         [](const ::testing::TestParamInfo<PostRow>& info) { return std::string(info.param.name); });

// A record whose chain holds no collect file is only logged; a plain collect file follows the
// base rule (an empty one is removed and its record cleared).
TEST(ArchivingPostProcessingOther, RecordsWithoutArchivingHead)
{
    CTempAgentHome home("skerro_stubcollect");
    ASSERT_FALSE(home.Path().empty());
    CLogCapture log(3);
    std::list<COutputResources> resources(2);
    resources.front().m_nIndex = 1;
    resources.front().m_ptrCollectConsumer = std::make_shared<CItemConsumer>();
    resources.back().m_nIndex = 2;
    resources.back().m_ptrCollectConsumer = std::make_shared<CFlatCollectFile>(0, home.Path() + "/CollectInc2.qdf", "w");
    EXPECT_FALSE(CPostProcessCollectFilesBrindle(nullptr, resources).Run().IsError());
    EXPECT_TRUE(log.Has(3, "collect file 1 is not set"));
    EXPECT_TRUE(resources.front().m_ptrCollectConsumer);
    EXPECT_FALSE(resources.back().m_ptrCollectConsumer);
    EXPECT_FALSE(CTempAgentHome::Exists(home.Path() + "/CollectInc2.qdf"));
}

// Merging: every volume's lines in resource order, a last line without its line feed gets one,
// an empty volume file adds nothing; the volume files go only once the merged file is complete.
TEST(StubCollectCompaction, MergesVolumesInOrderAndRemovesThem)
{
    CTempAgentHome home("skerro_stubcollect");
    ASSERT_FALSE(home.Path().empty());
    std::vector<std::shared_ptr<CArchiveItemConsumer>> heads;
    std::vector<std::string> files;
    for (int volume = 1; volume <= 3; ++volume)
    {
        files.push_back(home.Path() + "/StubCollect_000" + std::to_string(volume) + ".qdf");
        heads.push_back(Head(home.Path() + "/CollectInc" + std::to_string(volume) + ".qdf", StubCollect(files.back())));
    }
    for (int i = 0; i < 2; ++i)
        ASSERT_FALSE(heads[0]->GetArchiveConsumer()->Process(FileItem("/a/" + std::to_string(i), "", 100 + i)).IsError());
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(heads[2]->GetArchiveConsumer()->Process(FileItem("/c/" + std::to_string(i), "", 300 + i)).IsError());
    const std::string merged = home.Path() + "/StubCollect.qdf";
    CAtomicFileWriter writer(merged);
    ASSERT_FALSE(writer.Open().IsError());
    for (const auto& head : heads)
        ASSERT_FALSE(head->CompactStubCollectFile(writer).IsError());
    // Read, not yet removed: a merge that fails now still has every candidate.
    for (const std::string& file : files)
        EXPECT_TRUE(CTempAgentHome::Exists(file)) << file;
    ASSERT_FALSE(writer.Commit().IsError());
    for (const auto& head : heads)
        head->RemoveStubCollectFile();
    const std::vector<std::string> lines = CTempAgentHome::ReadLines(merged);
    ASSERT_EQ(7u, lines.size());
    EXPECT_EQ(0u, lines[0].find("|/a/0:100|"));
    EXPECT_EQ(0u, lines[1].find("|/a/1:101|"));
    EXPECT_EQ(0u, lines[2].find("|/c/0:300|"));
    EXPECT_EQ('\n', CTempAgentHome::ReadFile(merged).back());
    for (const std::string& file : files)
        EXPECT_FALSE(CTempAgentHome::Exists(file)) << file;

    // A volume file whose last line has no line feed.
    const std::string partial = home.Path() + "/StubCollect_0009.qdf";
    std::shared_ptr<CStubCandidateConsumer> stubs = StubCollect(partial);
    std::shared_ptr<CArchiveItemConsumer> head = Head(home.Path() + "/CollectInc9.qdf", stubs);
    ASSERT_FALSE(stubs->RawWriteItem("|/x:1|1:G|R\n", 0).IsError());
    ASSERT_FALSE(stubs->Close().IsError());
    CTempAgentHome::WriteFile(partial, "|/x:1|1:G|R");
    CAtomicFileWriter second(home.Path() + "/StubCollect.qdf");
    ASSERT_FALSE(second.Open().IsError());
    ASSERT_FALSE(head->CompactStubCollectFile(second).IsError());
    ASSERT_FALSE(second.Commit().IsError());
    EXPECT_EQ("|/x:1|1:G|R\n", CTempAgentHome::ReadFile(merged));
}
