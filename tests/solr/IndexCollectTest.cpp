// Collect entries of index files: every entry keeps the listed name, size, checksum, pseudo path
// and strip level and is hidden in browse; an item that is no index file writes nothing.
#include <gtest/gtest.h>

#include "Base/CBag.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CBasicCollectFileSolr.h"
#include "Scan/Solr/SolrCloud/CSolrCloudCollectConsumer.h"
#include "Scan/Solr/SolrCloud/CSolrCloudItem.h"
#include "SolrTestSupport.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

namespace
{
// One listed item together with what its entry must give back. The name becomes part of the test's
// name, so it has to be unique and made of letters and digits.
struct EntryCase
{
    const char* name;
    const char* path;
    int64_t size;
    const char* checksum;
    const char* pseudoPath;
    uint32_t strip;
};

class IndexCollectEntries : public ::testing::TestWithParam<EntryCase>
{
};

// Names with the characters a collect line must encode, and empty values, come back as listed.
// A new index collect file in a temporary folder, written through its consumer.
struct CollectFixture
{
    // The body runs after all members are built, so the file is opened once the consumer already
    // holds it. ASSERT cannot be used in a constructor, hence EXPECT.
    CollectFixture() { EXPECT_FALSE(ptrFile->OpenOutputFile(true).IsError()); }
    static std::shared_ptr<CBasicCollectFileSolr> NewFile(const std::string& path)
    {
        std::shared_ptr<CBasicCollectFileSolr> ptrNew = std::make_shared<CBasicCollectFileSolr>();
        ptrNew->SetOutputFilePath(path);
        return ptrNew;
    }
    // The order of these members matters: the path needs the folder, the file object needs the
    // path, and the consumer needs the file object. They are destroyed in reverse, so the folder
    // outlives everything that writes into it.
    CTempAgentHome home{"indexcollect"};
    std::string file = home.Path() + "/CollectTot1.qdf";
    std::shared_ptr<CBasicCollectFileSolr> ptrFile = NewFile(file);
    CSolrCloudCollectConsumer consumer{1, ptrFile, std::make_shared<CStartCharacterCommonInfo>(33, false)};
};

// The last row puts bars and percent signs into the texts. A bar also separates the fields of a
// collect line, so without encoding that entry would be split in the wrong places.
const EntryCase kEntries[] = {
    {"Ordinary", "/idx/c1/segments_2", 1234, "ab12", "c1/segments_2", 2},
    {"EmptyChecksum", "/idx/c1/write.lock", 0, "", "c1/write.lock", 2},
    {"NoPseudoPathStripZero", "/idx/x", 5, "ff", "", 0},
    {"BarsAndPercentInNames", "/idx/a|b%c", 7, "x|y", "p%q|r", 4},
};
}  // namespace

INSTANTIATE_TEST_SUITE_P(Cases, IndexCollectEntries, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST_P(IndexCollectEntries, KeepWhatTheIndexServerListed)
{
    const EntryCase& c = GetParam();
    CollectFixture fixture;
    CSolrCloudCollectConsumer& consumer = fixture.consumer;
    const std::string& file = fixture.file;
    CItemPtr item = std::make_shared<CSolrCloudItem>(std::make_shared<CBag>(), c.path, c.size, c.checksum, c.pseudoPath, c.strip);
    ASSERT_FALSE(consumer.Process(item).IsError());
    // Closed before the file is read back, so the entries are complete on disk.
    ASSERT_FALSE(consumer.CloseCollectFile().IsError());

    std::vector<CBasicCollectFileSolr::SEntry> entries = solrtest::ReadEntries(file);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("*??", entries[0].startCharacters);
    EXPECT_EQ(c.path, entries[0].path);
    // The item takes a signed size and the entry holds an unsigned one, hence the cast. No row has
    // a negative size.
    EXPECT_EQ(uint64_t(c.size), entries[0].size);
    EXPECT_EQ(c.checksum, entries[0].checksum);
    EXPECT_EQ(c.pseudoPath, entries[0].pseudoPath);
    EXPECT_EQ(c.strip, entries[0].stripLevel);
    EXPECT_TRUE(entries[0].hideInBrowse);
    EXPECT_EQ(1u, consumer.getProcessedItemsCount());
    // The two spellings are separate methods, and both must report the same total.
    EXPECT_EQ(uint64_t(c.size), consumer.GetTotalDataSize());
    EXPECT_EQ(uint64_t(c.size), consumer.getTotalDataSize());
}

TEST(IndexCollect, AnItemThatIsNoIndexFileWritesNothing)
{
    CollectFixture fixture;
    CSolrCloudCollectConsumer& consumer = fixture.consumer;
    const std::string& file = fixture.file;
    // A plain CItem with a null bag, not a CSolrCloudItem. The consumer must refuse it and leave
    // its item count at 0.
    CZuError error = consumer.Process(std::make_shared<CItem>(CBagPtr(), "/plain/file"));
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInternalError)) << error.AsString();
    EXPECT_EQ(0u, consumer.getProcessedItemsCount());
    ASSERT_FALSE(consumer.CloseCollectFile().IsError());
    EXPECT_TRUE(solrtest::ReadEntries(file).empty());
}

TEST(IndexCollect, LinesOfAnotherFormAreNotReadAsEntries)
{
    CBasicCollectFileSolr::SEntry entry;
    for (const char* line : {"*?\?/plain|12", "*?\?/a|b|c|1|1", "*?\?/a|b|c|x|1|2", "*?\?/a|b|c|1|2|3", "*?"})
        EXPECT_FALSE(CBasicCollectFileSolr::ParseFileEntryLine(line, entry)) << line;
}

TEST(IndexCollect, ClosingAtTheDiagnosticLevelDumpsTheCollectFile)
{
    CollectFixture fixture;
    CSolrCloudCollectConsumer& consumer = fixture.consumer;
    const std::string& file = fixture.file;
    ASSERT_FALSE(consumer.Process(std::make_shared<CSolrCloudItem>(std::make_shared<CBag>(), "/idx/a", 3, "c", "p", 1)).IsError());
    // Started after the item is processed and before the close, since the dump is expected from
    // closing the file.
    CLogCapture log(7);
    ASSERT_FALSE(consumer.CloseCollectFile().IsError());
    // The blank after "items=1" keeps a count such as 10 from matching.
    EXPECT_TRUE(log.HasPart(7, "Collect: file=[" + file + "] items=1 ")) << log.Dump();
}
