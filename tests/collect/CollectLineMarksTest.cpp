// The marks a collect line carries for its item (content push, migration-assistant path), as
// every collect writer writes them, and as the readers and the collect split take them back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CBasicCollectFileSolr.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CBasicCollectConsumer.h"
#include "Scan/CPostProcessingOptions.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Unix/CUnixFileNameFactory.h"
#include "Scan/Unix/CUnixMultiStreamExtentSplitCollectFiles.h"
#include "Scan/Unix/CUnixSplitCollectFiles.h"
#include "support/CTempAgentHome.h"

namespace
{
// Picks the branch in WriteOne. Only eFlat takes the direct path through CFlatCollectFile; the
// other two share the consumer path and differ in the collect file object handed to it.
enum EWriter
{
    eFlat,   // the volume collect file of the file-system scans (CFlatCollectFile::Process)
    eBasic,  // the basic collect consumer with its formatter
    eSolr,   // the basic collect consumer writing an index collect file
};

// One row of the table: the item to build, the writer to use and the exact line it must produce.
// The strings are borrowed pointers, so whatever they point to must outlive the row's use; the
// table below uses literals, the split test a local string.
struct MarkCase
{
    const char* name;
    EWriter writer;
    bool folder;
    bool contentPush;
    bool selectedForAccess;
    bool migration;
    // Reaches only the flat writer. The reader checks still use it for the basic writer's rows, so
    // those rows must leave it true to expect a size.
    bool writeSizes;
    const char* path;
    const char* expected;  // the line as written, without its line feed
};

// Builds the item in memory with made-up stat data, so no file has to exist at the path. It reads
// only the path, the folder flag and the three mark inputs; the writer, size switch and expected
// line play no part here.
CItemPtr MakeItem(const MarkCase& c)
{
    auto item = std::make_shared<CItem>(CBagPtr(), c.path);
    struct stat st = {};
    st.st_mode = c.folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    // The 5 is the size that later shows up as the last field of a file's line, as in
    // "/t/a.pdf|5". Folder lines carry no size field.
    st.st_size = c.folder ? 0 : 5;
    item->SetStatData(st);
    if (c.contentPush)
        SXScannerConfigurationBagId::idContentPush.Write(*item->GetItemBag(), true);
    if (c.migration)
        SXScannerConfigurationBagId::idItemMigrationAssistant.Write(*item->GetItemBag(), true);
    // This can cancel a mark: with content push also set, the expected line is plain "/t/a.pdf|5",
    // without the tag.
    item->SetSelectedForAccess(c.selectedForAccess);
    return item;
}

// Writes a single item through the chosen writer and returns the line without its line feed. It
// uses EXPECT rather than ASSERT because googletest's fatal assertions need a function returning
// void, so after a failure it still runs on to the read.
std::string WriteOne(const MarkCase& c, const std::string& file)
{
    const CItemPtr item = MakeItem(c);
    if (c.writer == eFlat)
    {
        CFlatCollectFile writer(1, file, "w");
        writer.SetWriteSizes(c.writeSizes);
        EXPECT_FALSE(writer.Process(item).IsError());
        EXPECT_FALSE(writer.Close().IsError());
    }
    else
    {
        CBasicCollectFilePtr collect = c.writer == eSolr ? std::make_shared<CBasicCollectFileSolr>()
                                                         : std::make_shared<CBasicCollectFile>();
        collect->SetOutputFilePath(file);
        CBasicCollectConsumer consumer(1, collect);
        EXPECT_FALSE(consumer.Open("new").IsError());
        EXPECT_FALSE(consumer.Process(item).IsError());
        EXPECT_FALSE(consumer.Close().IsError());
    }
    std::string text = CTempAgentHome::ReadFile(file);
    // The empty check comes first because back() on an empty string is undefined; an empty file
    // then compares as 0 and is reported as a missing line feed.
    EXPECT_EQ('\n', text.empty() ? 0 : text.back());
    if (!text.empty())
        text.pop_back();
    return text;
}

// googletest builds a new fixture for each row, so every row gets its own home object and can use
// the same collect file name.
class CollectLineMarks : public ::testing::TestWithParam<MarkCase>
{
protected:
    CTempAgentHome home{"linemarks"};
};

TEST_P(CollectLineMarks, WrittenAndReadBack)
{
    const MarkCase& c = GetParam();
    const std::string line = WriteOne(c, home.Path() + "/Collect1.qdf");
    EXPECT_EQ(c.expected, line);

    // Index lines have a different field layout, so file rows are checked with their own parser
    // and leave early. In "/t/m|||0|1|5" the 1 before the size is the hide field.
    if (c.writer == eSolr && !c.folder)
    {
        // The index line keeps its six fields; the hide field says what the mark would.
        CBasicCollectFileSolr::SEntry entry;
        ASSERT_TRUE(CBasicCollectFileSolr::ParseFileEntryLine(line, entry)) << line;
        EXPECT_EQ(c.path, entry.path);
        EXPECT_EQ(c.migration, entry.hideInBrowse);
        return;
    }
    std::string value;
    // Content push is marked only when the item is not also selected for access, so the reader
    // must find no tag when both flags are set.
    const bool pushed = c.contentPush && !c.selectedForAccess;
    EXPECT_EQ(pushed, CCollectLineCodec::FindOptionField(line, CCollectLineCodec::kContentPushTag, value)) << line;
    if (pushed)
    {
        EXPECT_EQ("1", value);
    }
    EXPECT_EQ(c.migration, CCollectLineCodec::FindOptionField(line, CCollectLineCodec::kMigrationAssistantTag, value))
        << line;
    std::string start, path;
    // Starts with values no row expects together, so a parser that leaves its outputs untouched
    // fails the checks below.
    bool hasSize = true;
    uint64_t size = 99;
    ASSERT_TRUE(CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size));
    EXPECT_EQ(c.path, path);
    // The row without sizes matters here: its line ends in "<ContentPush>1", and that closing 1
    // must not be taken for a size.
    const bool sized = !c.folder && c.writeSizes;
    EXPECT_EQ(sized, hasSize);
    EXPECT_EQ(sized ? 5u : 0u, size);
    EXPECT_EQ(sized ? 5u : 0u, CCollectLineCodec::SizeOfLine(line));
}

#define START "*?" "?"

INSTANTIATE_TEST_SUITE_P(
    Writers, CollectLineMarks,
    ::testing::Values(
        MarkCase{"FlatPlain", eFlat, false, false, false, false, true, "/t/a.pdf", START "/t/a.pdf|5"},
        MarkCase{"FlatContentPush", eFlat, false, true, false, false, true, "/t/a.pdf", START "/t/a.pdf|<ContentPush>1|5"},
        MarkCase{"FlatPushButReadForAccess", eFlat, false, true, true, false, true, "/t/a.pdf", START "/t/a.pdf|5"},
        MarkCase{"FlatPushWithoutSizes", eFlat, false, true, false, false, false, "/t/a.pdf", START "/t/a.pdf|<ContentPush>1"},
        MarkCase{"FlatMigrationFolder", eFlat, true, false, false, true, true, "/t/d", START "/t/d|<MigrationAssistant>1"},
        MarkCase{"FlatBoth", eFlat, false, true, false, true, true, "/t/a.pdf",
                 START "/t/a.pdf|<ContentPush>1|<MigrationAssistant>1|5"},
        // A name that looks like a field cannot forge one: its "|" is encoded.
        MarkCase{"FlatNameLikeAField", eFlat, false, false, false, false, true, "/t/x|<ContentPush>1",
                 START "/t/x%7C<ContentPush>1|5"},
        MarkCase{"FlatNameLikeAFieldPushed", eFlat, false, true, false, false, true, "/t/x|<ContentPush>1|7",
                 START "/t/x%7C<ContentPush>1%7C7|<ContentPush>1|5"},
        MarkCase{"BasicContentPush", eBasic, false, true, false, false, true, "/t/a.pdf", START "/t/a.pdf|<ContentPush>1|5"},
        MarkCase{"BasicPushButReadForAccess", eBasic, false, true, true, false, true, "/t/a.pdf", START "/t/a.pdf|5"},
        MarkCase{"BasicMigrationFolder", eBasic, true, false, false, true, true, "/t/d", START "/t/d|<MigrationAssistant>1"},
        MarkCase{"BasicMigrationFile", eBasic, false, false, false, true, true, "/t/m",
                 START "/t/m|<MigrationAssistant>1|5"},
        // The index collect line has a hide-in-browse field of its own: a migration-assistant
        // path is hidden there.
        MarkCase{"SolrMigrationHidden", eSolr, false, false, false, true, true, "/t/m", START "/t/m|||0|1|5"},
        MarkCase{"SolrPlain", eSolr, false, false, false, false, true, "/t/m", START "/t/m|||0|0|5"}),
    [](const ::testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

// Overrides just the split count, so the test sets the number of groups directly.
class FixedSplitOptions : public CPostProcessingOptions
{
public:
    explicit FixedSplitOptions(int n) : m_n(n) {}
    int GetCollectFileSplitCount() const override { return m_n; }

private:
    int m_n;
};

// The collect split cuts the sizes off and cuts files into parts: every mark stays on its line,
// with and without sizes written, and every path comes out whole.
TEST(CollectLineMarksSplit, PartsKeepEveryMark)
{
    CTempAgentHome home{"linemarksplit"};
    auto factory = std::make_shared<CUnixFileNameFactory>(2, home.Path());
    std::list<COutputResources> records;
    std::map<std::string, std::string> expected;  // path -> its marks as written
    for (int n : {1, 2})
    {
        auto writer = std::make_shared<CFlatCollectFile>(n, factory->WorkUnitCollect(n), "w");
        // Volume 1 is written with sizes and volume 2 without, so the split gets both kinds of
        // input.
        writer->SetWriteSizes(n == 1);
        for (int i = 0; i < 6; ++i)
        {
            // The "|" in the name has to be encoded on writing and decoded on reading; otherwise
            // the paths in the two maps would differ.
            const std::string path = "/vol" + std::to_string(n) + "/f|" + std::to_string(i);
            // Over the six items this gives every mix of marks: 0 and 2 have push only, 1 has
            // none, 3 and 5 migration only, 4 both. Item 5 is also the folder.
            MarkCase c{"", eFlat, i == 5, i % 2 == 0, false, i >= 3, n == 1, "", ""};
            // Borrows the buffer of the local path, which lives until the end of this loop pass,
            // after MakeItem has used it.
            c.path = path.c_str();
            ASSERT_FALSE(writer->Process(MakeItem(c)).IsError());
            expected[path] = std::string(c.contentPush ? "|<ContentPush>1" : "") + (c.migration ? "|<MigrationAssistant>1" : "");
        }
        ASSERT_FALSE(writer->Close().IsError());
        COutputResources record;
        record.m_nIndex = n;
        record.m_strSourceVolume = "/vol" + std::to_string(n);
        record.m_strVolumeId = "8:" + std::to_string(n);
        record.m_ptrCollectConsumer = writer;
        records.push_back(record);
    }
    // A third, empty group lets the split number its parts after the two volumes.
    CUnixSplitCollectFiles split(std::make_shared<FixedSplitOptions>(3), factory, records, 2);
    ASSERT_FALSE(split.Run().IsError());

    std::map<std::string, std::string> found;
    size_t files = 0;
    // Gaps in the numbering are allowed, but a part numbered above 10 would not be read and its
    // paths would be missing from the final comparison.
    for (int n = 1; n <= 10; ++n)
    {
        if (!CTempAgentHome::Exists(factory->WorkUnitCollect(n)))
            continue;
        ++files;
        std::istringstream text(CTempAgentHome::ReadFile(factory->WorkUnitCollect(n)));
        for (std::string line; std::getline(text, line);)
        {
            std::string start, path;
            bool hasSize = true;
            uint64_t size = 1;
            ASSERT_TRUE(CCollectLineCodec::ParseItemLine(line, start, path, hasSize, size)) << line;
            EXPECT_FALSE(hasSize) << line;
            std::string marks, value;
            // Marks are joined in the order used for the expected map, with the value taken from
            // the line, so a changed value shows up as well as a lost tag.
            if (CCollectLineCodec::FindOptionField(line, CCollectLineCodec::kContentPushTag, value))
                marks += "|<ContentPush>" + value;
            if (CCollectLineCodec::FindOptionField(line, CCollectLineCodec::kMigrationAssistantTag, value))
                marks += "|<MigrationAssistant>" + value;
            // emplace refuses a path that is already there, which catches a line copied into two
            // parts; the map comparison at the end catches lost or extra ones.
            EXPECT_TRUE(found.emplace(path, marks).second) << "twice: " << path;
        }
    }
    // Two files went in, so more than two must come out. Without this check, a split that only
    // removed the sizes would pass.
    EXPECT_GT(files, 2u) << "the split cut the volumes into parts";
    EXPECT_EQ(expected, found);
}

// A large file read in several streams: its qualified line and every extent line the extent pass
// makes of it keep the mark, before the extent's size.
TEST(CollectLineMarksSplit, ExtentLinesKeepTheMark)
{
    CTempAgentHome home{"linemarkextent"};
    auto factory = std::make_shared<CUnixFileNameFactory>(2, home.Path());
    auto writer = std::make_shared<CFlatCollectFile>(1, factory->WorkUnitCollect(1), "w");
    auto item = std::make_shared<CItem>(CBagPtr(), "/data/big.pdf");
    struct stat st = {};
    st.st_mode = S_IFREG | 0644;
    // With extents of 4096 bytes this makes three: two full ones and a rest of 10000 - 2 * 4096 =
    // 1808.
    st.st_size = 10000;
    st.st_dev = 11;
    st.st_ino = 22;
    st.st_mtim.tv_sec = 33;
    item->SetStatData(st);
    SXScannerConfigurationBagId::idContentPush.Write(*item->GetItemBag(), true);
    item->GetItemBag()->Write("ExtentQualifiedFile", true);
    item->GetItemBag()->Write("ExtentBackupFileExtentSize", uint64_t(4096));
    ASSERT_FALSE(writer->Process(item).IsError());
    ASSERT_FALSE(writer->Close().IsError());
    // The numbers after the path are the device, inode, modification time, file size and extent
    // size set above. The mark follows them, and the whole file's size comes last.
    EXPECT_EQ("%EXTENTQ%*?" "?%QDFLAGSEND%/data/big.pdf:11:22:33:10000:4096|<ContentPush>1|10000\n",
              CTempAgentHome::ReadFile(factory->WorkUnitCollect(1)));

    std::list<COutputResources> records(1);
    records.back().m_nIndex = 1;
    records.back().m_strSourceVolume = "/data";
    records.back().m_ptrCollectConsumer = writer;
    CBagPtr bag = std::make_shared<CBag>();
    bag->Write("RegKey:MultiStreamExtentBackup", true);
    CUnixMultiStreamExtentSplitCollectFiles splitter(std::make_shared<CPostProcessingOptions>(1), factory, records, 1,
                                                     bag, 4711);
    // The pass replaces the content of the same collect file, so the one qualified line read above
    // is now three extent lines. Each has its index after the path and ends in its own size
    // instead of 10000.
    ASSERT_FALSE(splitter.Run2().IsError());
    EXPECT_EQ("%EXTENT%*?" "?/data/big.pdf/0:11:22:33:10000:4096|<ContentPush>1|4096\n"
              "%EXTENT%*?" "?/data/big.pdf/1:11:22:33:10000:4096|<ContentPush>1|4096\n"
              "%EXTENT%*?" "?/data/big.pdf/2:11:22:33:10000:4096|<ContentPush>1|1808\n",
              CTempAgentHome::ReadFile(factory->WorkUnitCollect(1)));
}
}  // namespace
