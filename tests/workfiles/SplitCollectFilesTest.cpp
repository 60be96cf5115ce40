/*
 * Checks how a volume's collect file is cut into parts of similar data and how the map of these
 * parts is written. AddVolume writes a collect file through a real writer and adds a record for
 * it; a test then runs CUnixSplitCollectFiles on the list of records and reads back the files, the
 * map and the records, to which the split adds those of new parts. Lines lose their sizes on the
 * way, so expected text is built without them. Counts summed over the writers must still equal
 * those from before the cut.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/CUnixSplitCollectFiles.h"
#include "support/CTempAgentHome.h"

namespace
{
// Fixes the split count, so the arithmetic in the tests does not depend on any setting.
class FixedSplitOptions : public CPostProcessingOptions
{
public:
    explicit FixedSplitOptions(int n) : m_n(n) {}
    int GetCollectFileSplitCount() const override { return m_n; }

private:
    int m_n;
};

// Keeps the pending causes the split sets.
class CauseSink : public ISendEventInterface
{
public:
    void SendEvent(const CZuError&, int, int64_t, int) override {}
    void SendInfoEvent(const CZuError&, int64_t, int) override {}
    void SendMinorEvent(const CZuError&, int64_t, int) override {}
    void SendMajorEvent(const CZuError&, int64_t, int) override {}
    void SendCriticalEvent(const CZuError&, int64_t, int) override {}
    void SetPendingCause(const CZuError& error, int64_t) override
    {
        // Guards the list in case causes are set from more than one thread.
        std::lock_guard<std::mutex> guard(mutex);
        causes.push_back(error);
    }
    void SetPendingCauseAndEvent(const CZuError&, int, int) override {}
    void SetPendingCauseAndCriticalEvent(const CZuError&, int) override {}
    CZuError SendSkipFSEvent(const std::string&, const std::string&) override { return CZuError::Success(); }

    std::mutex mutex;
    std::vector<CZuError> causes;
};

// The start characters of a collect line.
const std::string kStart = std::string("*?") + "?";

// One collect line as a test wants it written. The size goes to the writer's counts in either
// case, but it becomes part of the text only when withSize is set.
struct Line
{
    std::string text;  // without the size
    uint64_t size;
    bool withSize;
};

// Names the lines /f0, /f1 and so on, so a line found in the wrong part can be told by its number.
std::vector<Line> Sized(const std::vector<uint64_t>& sizes)
{
    std::vector<Line> lines;
    for (size_t i = 0; i < sizes.size(); ++i)
        lines.push_back({kStart + "/f" + std::to_string(i), sizes[i], true});
    return lines;
}

class SplitFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp.Path().empty());
        factory = std::make_shared<CUnixFileNameFactory>(2, temp.Path());
    }

    // A volume record whose collect file holds these lines, counted as the scan counts them.
    std::shared_ptr<CFlatCollectFile> AddVolume(int n, const std::vector<Line>& lines, uint64_t folders = 0)
    {
        // The record and the caller share this writer, so a test can read the counts the split
        // changes on it.
        auto writer = std::make_shared<CFlatCollectFile>(n, factory->WorkUnitCollect(n), "w");
        // EXPECT is needed here: a failing ASSERT returns without a value, which does not compile
        // in a function that returns one.
        for (const Line& line : lines)
            EXPECT_FALSE(
                writer->RawWriteItem(line.withSize ? line.text + "|" + std::to_string(line.size) : line.text, line.size)
                    .IsError());
        // Raises the writer's folder count without putting a line in the file.
        for (uint64_t i = 0; i < folders; ++i)
            writer->IncrementProcessedFolderCount();
        COutputResources record;
        record.m_nIndex = n;
        record.m_strSourceVolume = "/vol" + std::to_string(n);
        record.m_strVolumeId = "8:" + std::to_string(n);
        record.m_ptrCollectConsumer = writer;
        records.push_back(record);
        return writer;
    }

    std::string Content(int n) { return CTempAgentHome::ReadFile(factory->WorkUnitCollect(n)); }
    std::string Config() { return CTempAgentHome::ReadFile(factory->CollectMap()); }

    // The text expected for the lines from "from" up to but not including "to", as the split
    // leaves them: no sizes and a newline after each.
    static std::string Joined(const std::vector<Line>& lines, size_t from, size_t to)
    {
        std::string text;
        for (size_t i = from; i < to; ++i)
            text += lines[i].text + "\n";
        return text;
    }

    // Declared first, so the folder goes last, after the records and their writers are gone.
    CTempAgentHome temp{"wfsplit"};
    std::shared_ptr<CUnixFileNameFactory> factory;
    std::list<COutputResources> records;
};

// Ten lines of 100 make 1000, which over a split count of 4 is 250 per part. A third line would
// bring a part to 300, so each file takes two lines. That makes five files: the original and four
// added ones, one more than the split count.
TEST_F(SplitFixture, CutsByDataAndKeepsTheCounts)
{
    const std::vector<Line> lines = Sized(std::vector<uint64_t>(10, 100));
    auto writer = AddVolume(2, lines, 4);
    // The last argument is the highest collect number in use, so added files are numbered from 6.
    CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(4), factory, records, 5);
    ASSERT_FALSE(split.Run().IsError());

    // A map line holds the volume's own number, then the first and the last number of its added
    // files.
    EXPECT_EQ("2 6 9\n", Config());
    EXPECT_EQ(4, split.CountOfAddedCollectFiles());
    EXPECT_EQ(9, split.GetLastCollectNumber());
    EXPECT_EQ((std::set<int>{6, 7, 8, 9}), split.GetSplitMap().at(2));
    EXPECT_EQ(Joined(lines, 0, 2), Content(2));
    for (int n = 6; n <= 9; ++n)
        EXPECT_EQ(Joined(lines, size_t(2 * (n - 5)), size_t(2 * (n - 5) + 2)), Content(n)) << n;
    EXPECT_FALSE(FXPath::DoesPathExist(factory->WorkUnitCollect(2) + ".temp"));

    // The records of the parts follow, and the counts over all writers are those of the scan.
    ASSERT_EQ(5u, records.size());
    uint64_t items = 0, data = 0, folders = 0;
    // The records must run 2, 6, 7, 8, 9: the added parts follow the record they were cut from and
    // keep its volume and id.
    int expected = 2;
    for (const COutputResources& record : records)
    {
        EXPECT_EQ(expected, record.m_nIndex);
        expected = expected == 2 ? 6 : expected + 1;
        EXPECT_EQ("/vol2", record.m_strSourceVolume);
        EXPECT_EQ("8:2", record.m_strVolumeId);
        auto part = std::dynamic_pointer_cast<CFlatCollectFile>(record.m_ptrCollectConsumer);
        ASSERT_TRUE(part);
        items += part->getProcessedItemsCount();
        data += part->getTotalDataSize();
        folders += part->getTotalFolderCount();
    }
    EXPECT_EQ(10u, items);
    EXPECT_EQ(1000u, data);
    EXPECT_EQ(4u, folders);
    // The scan's writer still stands for file 2 and now counts just the two lines left in it.
    EXPECT_EQ(2u, writer->getProcessedItemsCount());
}

struct PartsCase
{
    const char* name;
    int splitCount;
    std::vector<Line> lines;
    std::vector<size_t> partStarts;  // first line index of each part, the original file first
};

class SplitParts : public SplitFixture, public ::testing::WithParamInterface<PartsCase>
{
};

// Volume 1 is the only one and 1 is the last number in use, so the parts are numbered 1, 2, 3 and
// so on, and part p is file p + 1.
TEST_P(SplitParts, EveryLineLandsOnceInOrder)
{
    const PartsCase& c = GetParam();
    AddVolume(1, c.lines);
    CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(c.splitCount), factory, records, 1);
    ASSERT_FALSE(split.Run().IsError());
    const size_t parts = c.partStarts.size();
    // The split drops blank lines, so partStarts counts in this list and not in c.lines. In
    // CountOneNotCut three lines become two.
    std::vector<Line> kept;
    for (const Line& line : c.lines)
        if (line.text.find_first_not_of(" \t") != std::string::npos || line.withSize)
            kept.push_back(line);
    // Four parts give "1 2 4" and two give "1 2 2"; a file that was not cut gives its number
    // alone.
    EXPECT_EQ(parts == 1 ? std::string("1\n") : "1 2 " + std::to_string(parts) + "\n", Config());
    for (size_t p = 0; p < parts; ++p)
    {
        const size_t end = p + 1 < parts ? c.partStarts[p + 1] : kept.size();
        EXPECT_EQ(Joined(kept, c.partStarts[p], end), Content(p == 0 ? 1 : int(p + 1))) << p;
    }
}

// SmallRestStays: 970 over 4 is about 242, so each 240 fills a part; the last 10 is below 5% of
// that, about 12, and stays in part four. BigLineAlone: 1030 over 2 is 515, so the 1000 stands
// alone and the three tens share the second part. NoSizesByLines: seven lines over three parts
// give 3, 3 and 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitParts,
    ::testing::Values(
        // What is left (at most 5% of a part) stays in the last part, which runs over.
        PartsCase{"SmallRestStays", 4, Sized({240, 240, 240, 240, 10}), {0, 1, 2, 3}},
        // A line larger than a part still fills an empty part; the next line starts a new one.
        PartsCase{"BigLineAlone", 2, Sized({1000, 10, 10, 10}), {0, 1}},
        // No sizes at all: cut by line count.
        PartsCase{"NoSizesByLines", 3,
                  {{kStart + "/a", 0, false}, {kStart + "/b", 0, false}, {kStart + "/c", 0, false}, {kStart + "/d", 0, false},
                   {kStart + "/e", 0, false}, {kStart + "/f", 0, false}, {kStart + "/g", 0, false}},
                  {0, 3, 6}},
        // Split count 1: rewritten without sizes and blank lines, not cut.
        PartsCase{"CountOneNotCut", 1, {{kStart + "/a", 5, true}, {" \t", 0, false}, {kStart + "/b", 7, true}}, {0}},
        // Fewer items than parts: data per part is the total over the items.
        PartsCase{"FewerItemsThanParts", 8, Sized({100, 100}), {0, 1}}),
    [](const ::testing::TestParamInfo<PartsCase>& info) { return std::string(info.param.name); });

// A collect file written without sizes (as the split leaves lines) that stays one part is not
// rewritten: it holds the same bytes, and its writer the same counts, as a file written with
// sizes and rewritten by the split. A raw line that is not in that form (a size in it) makes
// the split rewrite the file, with the same result.
TEST_F(SplitFixture, AFileWrittenAsTheSplitLeavesItIsNotRewritten)
{
    // Builds an item from a made-up stat record, so no such file has to exist. With extent set,
    // its bag also marks it as a file backed up by extents of 4096.
    auto item = [](const std::string& path, bool folder, off_t size, bool extent) {
        CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), path);
        struct stat status = {};
        status.st_mode = folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        status.st_size = size;
        status.st_ino = 77;
        ptrItem->SetStatData(status);
        if (extent)
        {
            ptrItem->GetItemBag()->Write("ExtentQualifiedFile", true);
            ptrItem->GetItemBag()->Write("ExtentBackupFileExtentSize", uint64_t(4096));
        }
        return ptrItem;
    };
    for (const bool bRawLineWithSize : {false, true})
    {
        SCOPED_TRACE(bRawLineWithSize ? "a raw line with a size" : "items and ancestor lines");
        // Both rounds use the same fixture, so the first round's records must go before volumes 1
        // and 2 are added again.
        records.clear();
        std::vector<std::shared_ptr<CFlatCollectFile>> writers;
        for (int n : {1, 2})
        {
            auto writer = AddVolume(n, {});
            // Both files get the same items, but file 1 is written with sizes and file 2 without.
            // File 1 therefore shows what the split's rewrite produces, and file 2 must match it.
            // The choice has to be made before the first item is written.
            writer->SetWriteSizes(n == 1);
            for (const CItemPtr& ptrItem : {item("/v/d", true, 0, false), item("/v/d/a|b", false, 12, false),
                                            item("/v/d/big", false, 9000, true), item("/v/d/empty", false, 0, false)})
                ASSERT_FALSE(writer->Process(ptrItem).IsError());
            ASSERT_FALSE(writer->RawWriteItem("?f?/v", 0).IsError());
            writer->IncrementProcessedFolderCount();
            if (bRawLineWithSize)
            {
                // The size in this text takes file 2 out of the form the split leaves, so the
                // split has to rewrite it.
                ASSERT_FALSE(writer->RawWriteItem(kStart + "/v/raw|5", 5).IsError());
            }
            // Closed first, so that the form and the inode are taken from a finished file.
            ASSERT_FALSE(writer->Close().IsError());
            writers.push_back(writer);
        }
        EXPECT_EQ(!bRawLineWithSize, writers[1]->IsInSplitForm());
        struct stat before;
        ASSERT_EQ(0, ::stat(factory->WorkUnitCollect(2).c_str(), &before));

        CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(1), factory, records, 2);
        ASSERT_FALSE(split.Run().IsError());
        EXPECT_EQ("1\n2\n", Config());
        EXPECT_EQ(Content(1), Content(2));
        // 12 is the size of a|b. The bar in that name is escaped, so "|12" could come only from a
        // size that was left in.
        EXPECT_EQ(std::string::npos, Content(1).find("|12")) << Content(1);
        EXPECT_EQ(writers[0]->getProcessedItemsCount(), writers[1]->getProcessedItemsCount());
        EXPECT_EQ(writers[0]->getTotalDataSize(), writers[1]->getTotalDataSize());
        EXPECT_EQ(writers[0]->getTotalFolderCount(), writers[1]->getTotalFolderCount());
        // Four items and the ancestor line make five; the raw line is the sixth.
        EXPECT_EQ(bRawLineWithSize ? 6u : 5u, writers[1]->getProcessedItemsCount());
        struct stat after;
        ASSERT_EQ(0, ::stat(factory->WorkUnitCollect(2).c_str(), &after));
        // A rewrite goes through a separate file with the suffix .temp, which exists beside the
        // old one and so has another inode. The same inode means the file was left alone.
        EXPECT_EQ(!bRawLineWithSize, before.st_ino == after.st_ino) << "left in place, not rewritten";
    }
}

// Lines written without sizes give the parts of a cut file no data: the file's data is kept
// (on its first part), so the job's total stays exact.
TEST_F(SplitFixture, ACutFileWrittenWithoutSizesKeepsItsData)
{
    auto writer = AddVolume(1, {});
    writer->SetWriteSizes(false);
    for (int i = 0; i < 4; ++i)
    {
        CItemPtr ptrItem = std::make_shared<CItem>(CBagPtr(), "/v/f" + std::to_string(i));
        struct stat status = {};
        status.st_mode = S_IFREG | 0644;
        status.st_size = 100;
        ptrItem->SetStatData(status);
        ASSERT_FALSE(writer->Process(ptrItem).IsError());
    }
    CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(2), factory, records, 1);
    ASSERT_FALSE(split.Run().IsError());
    uint64_t items = 0, data = 0;
    // The lines give the split no sizes to add up, so the 400 (four files of 100) can come only
    // from the count the original writer kept.
    for (const COutputResources& record : records)
    {
        auto part = std::dynamic_pointer_cast<CFlatCollectFile>(record.m_ptrCollectConsumer);
        ASSERT_TRUE(part);
        items += part->getProcessedItemsCount();
        data += part->getTotalDataSize();
    }
    EXPECT_EQ(4u, items);
    EXPECT_EQ(400u, data);
}

// The split count applies to each volume by itself. Volume 4 has 400, so 200 per part, and gets
// one added file, 6. Volume 5 has 100, so 50 per part, and gets file 7, as numbering goes on
// across volumes. Volume 1 has a single item and is not cut.
TEST_F(SplitFixture, VolumesInListOrderAndNumberingContinues)
{
    AddVolume(1, Sized({100}));
    records.push_back(COutputResources());  // no collect consumer: no line
    records.back().m_nIndex = 2;
    AddVolume(3, {});                       // no items: no line, but its (empty) file
    AddVolume(4, Sized({100, 100, 100, 100}));
    AddVolume(5, Sized({50, 50}));
    CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(2), factory, records, 5);
    ASSERT_FALSE(split.Run().IsError());
    EXPECT_EQ("1\n4 6 6\n5 7 7\n", Config());
    EXPECT_EQ(2, split.CountOfAddedCollectFiles());
    // A volume without items has no entry in the split map, while volume 1, which was not cut, has
    // an entry with an empty set.
    EXPECT_EQ(0u, split.GetSplitMap().count(3));
    EXPECT_TRUE(CTempAgentHome::Exists(factory->WorkUnitCollect(3)));
    EXPECT_EQ("", Content(3));
    EXPECT_TRUE(split.GetSplitMap().at(1).empty());
}

TEST_F(SplitFixture, PathsHoldingBarsComeOutWhole)
{
    // The path itself ends in "|12", the same text as the size written after it. Escaping hides
    // the bars of the name, so the split can cut off the size field without touching the path.
    const std::string file = kStart + escapeFileName("/d|x/a|b|12");
    const std::string folder = kStart + escapeFileName("/d|x|");
    AddVolume(1, {{file, 12, true}, {folder, 0, false}, {file + "2", 30, true}});
    // The sizes 12, 0 and 30 make 42, or 21 per part. The folder line adds nothing to the first
    // part, and the 30 would exceed it, so the third line opens file 2.
    CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(2), factory, records, 1);
    ASSERT_FALSE(split.Run().IsError());
    EXPECT_EQ(file + "\n" + folder + "\n", Content(1));
    EXPECT_EQ(file + "2\n", Content(2));
    // substr(3) skips the three start characters, which are not part of the escaped path.
    EXPECT_EQ("/d|x/a|b|12", decodeFileName(file.substr(3)));
}

TEST_F(SplitFixture, ATempNameInTheWayFailsWithThePendingCause)
{
    auto sink = std::make_shared<CauseSink>();
    std::shared_ptr<ISendEventInterface> previous = ISendEventInterface::GetInstance();
    ISendEventInterface::SetInstance(sink);
    AddVolume(1, Sized({100, 100}));
    const std::string tempName = factory->WorkUnitCollect(1) + ".temp";
    // A folder at the temporary name cannot be opened as a file for writing, so the split of
    // volume 1 has to fail.
    ASSERT_EQ(0, mkdir(tempName.c_str(), 0750));
    CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(2), factory, records, 1);
    EXPECT_TRUE(split.Run().IsError());
    // Put back before the checks below, since the ASSERT on the number of causes would return with
    // the test's sink still installed.
    ISendEventInterface::SetInstance(previous);
    ASSERT_EQ(1u, sink->causes.size());
    EXPECT_TRUE(FXErrorUtil::IsEventMessage(sink->causes[0]));
    EXPECT_NE(std::string::npos, sink->causes[0].AsString().find("[event 0x11000027]")) << sink->causes[0].AsString();
    EXPECT_NE(std::string::npos, sink->causes[0].AsString().find(tempName)) << sink->causes[0].AsString();
    // After the failure the map must be without content, so no part is announced that was not
    // written.
    EXPECT_EQ("", Config());
}
}  // namespace
