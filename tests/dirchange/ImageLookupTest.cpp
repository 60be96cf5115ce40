#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFolderWindow.h"
#include "Platform/ScanEngine/CPathCacheImageLookup.h"
#include "Platform/ScanEngine/CPathCacheScanData.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Scan/CDirChangeItemFormatterV2.h"
#include "Scan/CDirChangeItemParserV2.h"
#include "dirchange/DirChangeTestSupport.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;

namespace
{
// A large folder whose names need the encoding in every way it has (a blank at the end, bytes
// encoded wherever they stand, bytes encoded only at a path's start, non-UTF-8 bytes), names
// that begin other names, and sub-folders whose contents fill whole blocks between its entries.
const char kBig[] = "/srv/big folder ";

std::string NameOf(size_t i)
{
    static const char* const kTails[] = {"", " ", "|x", "\n", "%41", "\x7f", "\xff\xfe", " a"};
    static const char* const kHeads[] = {"", "?", "#", "*", " ", "%"};
    return std::string(kHeads[i % 6]) + "f" + std::to_string(i) + kTails[(i / 6) % 8];
}

// The image's records: path and kind.
std::map<std::string, char, bool (*)(const std::string&, const std::string&)> MakeRecords()
{
    std::map<std::string, char, bool (*)(const std::string&, const std::string&)> records(
        [](const std::string& a, const std::string& b) { return CPathCacheRecord::ComparePaths(a, b) < 0; });
    records["/srv"] = CPathCacheRecord::kFolder;
    records[kBig] = CPathCacheRecord::kFolder;
    for (size_t i = 0; i < 3000; ++i)
        records[std::string(kBig) + "/" + NameOf(i)] = CPathCacheRecord::kItem;
    for (const char* sub : {"/f1", "/f2 x", "/m", "/zz"})
    {
        const std::string folder = std::string(kBig) + sub;
        records[folder] = CPathCacheRecord::kFolder;
        for (size_t i = 0; i < 400; ++i)
            records[folder + "/g" + std::to_string(i) + (i % 50 == 0 ? "/h" : "")] =
                i % 50 == 0 ? CPathCacheRecord::kFolder : CPathCacheRecord::kItem;
    }
    for (size_t i = 0; i < 20; ++i)
        records["/srv/small/s" + std::to_string(i)] = CPathCacheRecord::kItem;
    records["/srv/small"] = CPathCacheRecord::kFolder;
    records["/top"] = CPathCacheRecord::kItem;
    return records;
}

class ImageLookupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_records = MakeRecords();
        std::string text;
        for (const auto& entry : m_records)
        {
            CPathCacheRecord record;
            record.kind = entry.second;
            record.path = entry.first;
            record.info = "|<IS>1|<CI>" + std::to_string(entry.first.size() % 7);
            record.AppendLine(text);
            text.push_back('\n');
        }
        WriteImage(home.Path() + "/DCTot.qdf", text);
        bool bInOrder = false;
        ASSERT_FALSE(CPathCacheSortedFile::OpenImage(home.Path() + "/DCTot.qdf", m_ptrImage, bInOrder).IsError());
        ASSERT_TRUE(bInOrder);
    }
    void TearDown() override { CPathCacheImageLookup::SetWindowBudget(CPathCacheImageLookup::kDefaultWindowBudget); }

    // Every entry of the folder in a listing's order (shuffled) among names the image lacks (other
    // names, a name's beginning, the same name with another ending), then paths below them.
    std::vector<std::string> Queries(const std::string& folder, unsigned seed) const
    {
        std::vector<std::string> queries;
        std::vector<std::string> deeper;
        const std::string inside = folder == "/" ? folder : folder + "/";
        for (const auto& entry : m_records)
        {
            if (entry.first.compare(0, inside.size(), inside) != 0 || entry.first.size() == inside.size() ||
                entry.first.find('/', inside.size()) != std::string::npos)
                continue;
            queries.push_back(entry.first);
            if (queries.size() % 5 == 0)
            {
                queries.push_back(entry.first + "x");
                queries.push_back(entry.first.substr(0, entry.first.size() - 1));
                queries.push_back(entry.first + " ");
                deeper.push_back(entry.first + "/g1");
            }
        }
        queries.push_back(inside + "new file");
        queries.push_back(inside + "%");
        std::shuffle(queries.begin(), queries.end(), std::mt19937(seed));
        queries.insert(queries.end(), deeper.begin(), deeper.end());
        return queries;
    }

    // Asks every query through both look-ups and checks each answer against the records.
    void ExpectAnswers(const CPathCacheImageLookup& lookup, const std::vector<std::string>& queries) const
    {
        for (const std::string& query : queries)
        {
            const auto it = m_records.find(query);
            char kind = 0;
            bool bFound = false;
            ASSERT_FALSE(lookup.FindKind(query, kind, bFound).IsError());
            ASSERT_EQ(it != m_records.end(), bFound) << query;
            if (bFound)
            {
                EXPECT_EQ(it->second, kind) << query;
            }
            CPathCacheRecord record;
            ASSERT_FALSE(lookup.Find(query, record, bFound).IsError());
            ASSERT_EQ(it != m_records.end(), bFound) << query;
            if (bFound)
            {
                EXPECT_EQ(query, record.path);
                EXPECT_EQ("|<IS>1|<CI>" + std::to_string(query.size() % 7), record.info);
            }
        }
    }

    CTempAgentHome home{"imagelookup"};
    std::map<std::string, char, bool (*)(const std::string&, const std::string&)> m_records{
        [](const std::string& a, const std::string& b) { return CPathCacheRecord::ComparePaths(a, b) < 0; }};
    CPathCacheSortedFilePtr m_ptrImage;
};
}  // namespace

// A folder's entries asked for in listing order are answered as the image holds them, whether
// the folder's window answers (large folder) or its blocks do (small folder, no room in the budget).
TEST_F(ImageLookupTest, EntriesInListingOrderAreAnsweredAsTheImageHoldsThem)
{
    struct SCase
    {
        const char* folder;
        size_t budget;
        bool bWindow;
    };
    const SCase cases[] = {
        {kBig, CPathCacheImageLookup::kDefaultWindowBudget, true},
        {kBig, 4096, false},
        {"/srv/small", CPathCacheImageLookup::kDefaultWindowBudget, false},
        {"/", CPathCacheImageLookup::kDefaultWindowBudget, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.folder) + ", budget " + std::to_string(c.budget));
        CPathCacheImageLookup::SetWindowBudget(c.budget);
        {
            CPathCacheImageLookup lookup(m_ptrImage);
            for (unsigned seed : {1u, 2u})
                ExpectAnswers(lookup, Queries(c.folder, seed));
            EXPECT_EQ(c.bWindow, lookup.GetWindowsMade() > 0);
            EXPECT_LE(CPathCacheImageLookup::GetWindowBytes(), c.budget);
        }
        EXPECT_EQ(0u, CPathCacheImageLookup::GetWindowBytes());
    }
}

// The blocks read for a folder's window leave out those that hold only a sub-folder's contents.
TEST_F(ImageLookupTest, AFolderWindowReadsNoBlockOfOnlyASubFolder)
{
    std::vector<CPathCacheSortedFile::SByteRange> ranges;
    size_t nBlocks = 0;
    m_ptrImage->FindFolderBlocks(kBig, ranges, nBlocks);
    // The big folder's own entries fill about 3000 / 32 blocks, its sub-folders' about 50.
    const size_t nAll = size_t(m_ptrImage->GetRecordCount() / CPathCacheSortedFile::kSparseInterval);
    EXPECT_GT(nAll, nBlocks + 40);
    EXPECT_LT(nBlocks, 3000 / CPathCacheSortedFile::kSparseInterval + 12);
    ASSERT_FALSE(ranges.empty());
    for (size_t i = 1; i < ranges.size(); ++i)
        EXPECT_LT(ranges[i - 1].end, ranges[i].begin);
    // The root's own two entries lie in the first block and the last: the rest is "/srv"'s.
    m_ptrImage->FindFolderBlocks("/", ranges, nBlocks);
    EXPECT_EQ(2u, nBlocks);
}

// Threads asking for the same large folder at once get the answers of the image, from one
// window made once.
TEST_F(ImageLookupTest, ThreadsInOneFolderShareOneWindow)
{
    CPathCacheImageLookup lookup(m_ptrImage);
    std::vector<std::thread> threads;
    for (unsigned seed = 0; seed < 4; ++seed)
        threads.emplace_back([this, &lookup, seed]() { ExpectAnswers(lookup, Queries(kBig, seed)); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(1u, lookup.GetWindowsMade());
}

// The index answers the previous image's kinds and values from a large folder's window: a kind
// the record does not have and a path it does not hold are "not there".
TEST_F(ImageLookupTest, TheIndexAnswersKindsAndValuesOfALargeFolder)
{
    std::string text;
    std::vector<std::string> files;
    for (size_t i = 0; i < 2000; ++i)
        files.push_back("/data/many/n" + std::to_string(100000 + i));
    for (const std::string& path : {std::string("/data"), std::string("/data/many")})
        text += "D|" + path + "|<RT>1600000000|<IS>1|<CI>1\n";
    for (const std::string& path : files)
        text += "F|" + path + "|<RT>1600000000|<IS>1|<CI>1\n";
    WriteImage(home.Path() + "/DCPrev.qdf", text);
    auto ptrIndex = std::make_shared<CPathCacheFlatFileIndex>();
    ASSERT_FALSE(ptrIndex->SetCurrentBackingFile(home.Path() + "/DCNew.qdf").IsError());
    ptrIndex->SetItemInfoFormatter(std::make_shared<CDirChangeItemFormatterV2>());
    ptrIndex->SetPreviousBackingFileParser(std::make_shared<CDirChangeItemParserV2>());
    ASSERT_FALSE(ptrIndex->SetPreviousBackingFile(home.Path() + "/DCPrev.qdf").IsError());
    std::shuffle(files.begin(), files.end(), std::mt19937(5));
    for (const std::string& path : files)
    {
        EXPECT_TRUE(ptrIndex->HasPreviousItem(path, CPathCacheFlatFileIndex::eKindPreviousFile)) << path;
        EXPECT_FALSE(ptrIndex->HasPreviousItem(path, CPathCacheFlatFileIndex::eKindPreviousFolder)) << path;
        EXPECT_FALSE(ptrIndex->HasPreviousItem(path + "0", CPathCacheFlatFileIndex::eKindPreviousFile)) << path;
        std::shared_ptr<CPathCacheScanData> ptrData;
        ASSERT_TRUE(dirchangetest::FindPrevious(*ptrIndex, path, CPathCacheFlatFileIndex::eKindPreviousFile, ptrData)) << path;
        ASSERT_TRUE(ptrData && ptrData->m_ptrItemInfo) << path;
        EXPECT_FALSE(dirchangetest::FindPrevious(*ptrIndex, path + "0", CPathCacheFlatFileIndex::eKindPreviousFile, ptrData));
    }
    EXPECT_TRUE(ptrIndex->HasPreviousItem("/data/many", CPathCacheFlatFileIndex::eKindPreviousFolder));
    EXPECT_GT(CPathCacheImageLookup::GetWindowBytes(), 0u);
}

// An image cut short after it was loaded: a look-up of a record that was in the lost part fails
// with the cause, naming the image, and never answers "not there" (which would take the item
// for a new one and hide the damage). Records before the cut are still found.
TEST_F(ImageLookupTest, ALookUpInAnImageCutShortFailsWithItsCause)
{
    std::string text = "D|/data|<RT>1600000000|<IS>1|<CI>1\n";
    for (size_t i = 0; i < 3000; ++i)
        text += "F|/data/n" + std::to_string(100000 + i) + "|<RT>1600000000|<IS>1|<CI>1\n";
    const std::string image = home.Path() + "/DCPrev.qdf";
    WriteImage(image, text);
    auto ptrIndex = std::make_shared<CPathCacheFlatFileIndex>();
    ASSERT_FALSE(ptrIndex->SetCurrentBackingFile(home.Path() + "/DCNew.qdf").IsError());
    ptrIndex->SetPreviousBackingFileParser(std::make_shared<CDirChangeItemParserV2>());
    ASSERT_FALSE(ptrIndex->SetPreviousBackingFile(image).IsError());
    ASSERT_EQ(0, truncate(image.c_str(), off_t(text.size() / 3)));

    // On a thread of its own: no block of the image was read for it before the cut.
    std::thread reader([&ptrIndex, &image]() {
        std::shared_ptr<CPathCacheScanData> ptrData;
        CDirChangeItemIdentity identity;
        bool bFound = false;
        ASSERT_FALSE(ptrIndex->FindPreviousItem("/data/n100001", CPathCacheFlatFileIndex::eKindPreviousFile, ptrData,
                                                bFound).IsError());
        EXPECT_TRUE(bFound);
        ASSERT_FALSE(ptrIndex->FindPreviousFolder("/data", identity, bFound).IsError());
        EXPECT_TRUE(bFound);

        const std::string lost = "/data/n102999";
        CZuError error = ptrIndex->FindPreviousItem(lost, CPathCacheFlatFileIndex::eKindPreviousFile, ptrData, bFound);
        ASSERT_TRUE(error.IsError()) << "answered " << (bFound ? "found" : "not there");
        EXPECT_FALSE(bFound);
        const std::string cause = error.AsString(eErrorOutputText);
        EXPECT_NE(cause.find(image), std::string::npos) << cause;
        EXPECT_NE(cause.find(lost), std::string::npos) << cause;
        error = ptrIndex->FindPreviousFile(lost, identity, bFound);
        EXPECT_TRUE(error.IsError()) << "answered " << (bFound ? "found" : "not there");
    });
    reader.join();
}

// A thread reads the image through a descriptor of its own, opened again by the image's name:
// once another file took that name, the threads still read the file that was loaded.
TEST_F(ImageLookupTest, AnImageReplacedUnderItsNameIsStillTheOneRead)
{
    WriteImage(home.Path() + "/DCOther.qdf", "D|/other|<IS>1|<CI>1\nF|/other/a|<IS>1|<CI>1\n");
    ASSERT_EQ(0, rename((home.Path() + "/DCOther.qdf").c_str(), (home.Path() + "/DCTot.qdf").c_str()));
    CPathCacheImageLookup lookup(m_ptrImage);
    std::thread reader([this, &lookup]() {
        ExpectAnswers(lookup, Queries(kBig, 3));
        ExpectAnswers(lookup, Queries("/srv/small", 3));
    });
    reader.join();
}

// A folder's window answers the same in both its forms: names short enough for a slot and longer
// ones (around the length a slot holds), their encoded bytes, and names the folder lacks that
// differ from an entry only at the end, by one byte, or in length.
TEST(FolderWindowTest, BothFormsAnswerEveryNameAndNoNearMiss)
{
    const std::string prefix = CPathCacheFolderWindow::EncodedPrefix("/srv/w");
    std::vector<std::string> names;
    for (size_t length = 1; length <= 40; ++length)
        for (char first : {'a', 'b', '%', ' '})
            names.push_back(std::string(1, first) + std::string(length - 1, char('c' + length % 20)));
    names.push_back("with\nline feed and blank ");
    names.push_back("\xff\xfe bytes");
    std::map<std::string, char> kinds;
    for (size_t i = 0; i < names.size(); ++i)
        kinds[names[i]] = i % 3 == 0 ? CPathCacheRecord::kFolder : CPathCacheRecord::kItem;

    for (bool bInline : {false, true})
    {
        SCOPED_TRACE(bInline ? "names in the slots" : "compact");
        CPathCacheFolderWindow window(prefix);
        std::string scratch;
        for (const auto& entry : kinds)
        {
            CPathCacheRecord record;
            record.kind = entry.second;
            record.path = "/srv/w/" + entry.first;
            record.info = "|<IS>1";
            std::string line;
            record.AppendLine(line);
            window.AddLine(line);
        }
        // Lines of the folder itself, of a deeper folder and of another one are not its entries.
        window.AddLine("D|/srv/w|<IS>1");
        window.AddLine("F|/srv/w/sub/deeper|<IS>1");
        window.AddLine("F|/srv/ww/other|<IS>1");
        window.Finish(bInline);
        EXPECT_EQ(bInline, window.IsInline());
        EXPECT_EQ(kinds.size(), window.GetEntryCount());
        for (const auto& entry : kinds)
        {
            const std::string path = "/srv/w/" + entry.first;
            EXPECT_EQ(entry.second, window.Find(CPathCacheFolderWindow::EncodedName(path, scratch))) << path;
            std::string changed = path;
            changed.back() = char(changed.back() + 1);
            for (const std::string& absent : {path + "x", path.substr(0, path.size() - 1), changed}) {
                if (kinds.find(absent.substr(7)) == kinds.end()) {
                    EXPECT_EQ(0, window.Find(CPathCacheFolderWindow::EncodedName(absent, scratch))) << absent;
                }
            }
        }
        EXPECT_EQ(0, window.Find(CPathCacheFolderWindow::EncodedName("/srv/w/sub", scratch)));
        EXPECT_EQ(0, window.Find(CPathCacheFolderWindow::EncodedName("/srv/w/other", scratch)));
    }
}

// Where the budget has room for the names in the slots a window keeps them there; where it has
// room only for the compact form, the window is still made, compact, and answers the same.
TEST(FolderWindowTest, AWindowIsCompactWhereTheBudgetHasNoRoomForNamesInSlots)
{
    CTempAgentHome home("folderwindow");
    std::string text = "D|/long|<IS>1\n";
    std::vector<std::string> files;
    for (size_t i = 0; i < 20000; ++i)
        files.push_back("/long/a name long enough not to fit a slot " + std::to_string(100000 + i));
    for (const std::string& path : files)
        text += "F|" + path + "|<IS>1\n";
    WriteImage(home.Path() + "/DCTot.qdf", text);
    CPathCacheSortedFilePtr ptrImage;
    bool bInOrder = false;
    ASSERT_FALSE(CPathCacheSortedFile::OpenImage(home.Path() + "/DCTot.qdf", ptrImage, bInOrder).IsError());
    std::shuffle(files.begin(), files.end(), std::mt19937(3));
    std::vector<size_t> held;
    for (size_t budget : {size_t(3) << 20, CPathCacheImageLookup::kDefaultWindowBudget})
    {
        SCOPED_TRACE("budget " + std::to_string(budget));
        CPathCacheImageLookup::SetWindowBudget(budget);
        {
            CPathCacheImageLookup lookup(ptrImage);
            for (const std::string& path : files)
            {
                char kind = 0;
                bool bFound = false;
                ASSERT_FALSE(lookup.FindKind(path, kind, bFound).IsError());
                EXPECT_TRUE(bFound && kind == CPathCacheRecord::kItem) << path;
                ASSERT_FALSE(lookup.FindKind(path + "0", kind, bFound).IsError());
                EXPECT_FALSE(bFound) << path;
            }
            EXPECT_EQ(1u, lookup.GetWindowsMade());
            EXPECT_LE(CPathCacheImageLookup::GetWindowBytes(), budget);
            held.push_back(CPathCacheImageLookup::GetWindowBytes());
        }
        EXPECT_EQ(0u, CPathCacheImageLookup::GetWindowBytes());
    }
    CPathCacheImageLookup::SetWindowBudget(CPathCacheImageLookup::kDefaultWindowBudget);
    // The two budgets made the window in its two forms, which hold different sizes.
    ASSERT_EQ(2u, held.size());
    EXPECT_NE(held[0], held[1]);
}
