#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CPathCacheRunMerger.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "support/CTempAgentHome.h"

namespace
{
// Records of a deep chain: folders of 40 levels of 24-byte names (paths near 1,000 bytes), each
// with files, a path that shares only "/" with the one before it, names of any bytes.
std::vector<CPathCacheRecord> DeepRecords()
{
    std::vector<CPathCacheRecord> records;
    std::string folder = "/deep";
    uint64_t seq = 0;
    auto add = [&records, &seq](char kind, const std::string& path, const std::string& info) {
        CPathCacheRecord record;
        record.seq = ++seq;
        record.kind = kind;
        record.path = path;
        record.info = info;
        records.push_back(record);
    };
    add('D', folder, "|<IS>0");
    for (int level = 0; level < 40; ++level)
    {
        folder += "/level-" + std::to_string(level) + std::string(16, char('a' + level % 26));
        add('D', folder, "|<IS>0|<CI>" + std::to_string(level));
        for (int f = 0; f < 25; ++f)
            add('F', folder + "/file " + std::to_string(f) + "\xC3\xA9", f % 3 ? "|<IS>12" : "");
    }
    add('D', "/e", "");
    add('F', "/e/x", "|<IS>1");
    std::sort(records.begin(), records.end(), [](const CPathCacheRecord& a, const CPathCacheRecord& b) {
        return CPathCacheRecord::ComparePaths(a.path, b.path) < 0;
    });
    return records;
}

void ExpectSame(const CPathCacheRecord& expected, const CPathCacheRecord& actual)
{
    EXPECT_EQ(expected.path, actual.path);
    EXPECT_EQ(expected.kind, actual.kind) << expected.path;
    EXPECT_EQ(expected.seq, actual.seq) << expected.path;
    EXPECT_EQ(expected.info, actual.info) << expected.path;
}

// One run of the records: through Add, or (bFromBuffer) as a dir-change buffer hands them over,
// in the in-memory run form with whole paths.
CPathCacheSortedFilePtr WriteRun(const std::string& folder, const std::vector<CPathCacheRecord>& records,
                                 bool bFromBuffer)
{
    CPathCacheSortedFile::CWriter writer;
    EXPECT_FALSE(writer.Open(folder, true).IsError());
    for (const CPathCacheRecord& record : records)
    {
        if (!bFromBuffer)
        {
            EXPECT_FALSE(writer.Add(record).IsError());
            continue;
        }
        std::string form;
        record.AppendRunRecord(form);
        EXPECT_FALSE(writer.AddRunRecord(record.path, form).IsError());
    }
    CPathCacheSortedFilePtr ptrRun;
    EXPECT_FALSE(writer.Finish(ptrRun).IsError());
    return ptrRun;
}
} // namespace

// A run of long paths front-codes them: the file is many times smaller than the paths, and every
// reader rebuilds them whole: a cursor from the first record (which shares nothing) on, with read
// steps that end inside records, a search in every sparse block (each block's first record is
// rebuilt from the sparse entry), and merges that start inside the run.
TEST(FrontCodedRunTest, RunsOfLongPathsAreSmallAndReadBackWhole)
{
    CTempAgentHome home{"frontcodedrun"};
    const std::vector<CPathCacheRecord> records = DeepRecords();
    size_t pathBytes = 0;
    for (const CPathCacheRecord& record : records)
        pathBytes += record.path.size();
    ASSERT_GT(records.size(), 4 * CPathCacheSortedFile::kSparseInterval);

    for (bool bFromBuffer : {false, true})
    {
        SCOPED_TRACE(bFromBuffer ? "from a buffer" : "through Add");
        CPathCacheSortedFilePtr ptrRun = WriteRun(home.Path(), records, bFromBuffer);
        ASSERT_TRUE(ptrRun);
        EXPECT_EQ(records.size(), ptrRun->GetRecordCount());
        EXPECT_LT(ptrRun->GetSize() * 10, pathBytes);

        // Read steps of 1 byte to 64 KiB: records cut by the end of a read, the size field too.
        for (size_t step : {size_t(1), size_t(7), size_t(100), size_t(1000), CPathCacheSortedFile::CCursor::kReadBytes})
        {
            SCOPED_TRACE(step);
            CPathCacheSortedFile::CCursor cursor(ptrRun, step);
            for (const CPathCacheRecord& expected : records)
            {
                CPathCacheRecord record;
                bool bEnd = true;
                ASSERT_FALSE(cursor.Next(record, bEnd).IsError());
                ASSERT_FALSE(bEnd);
                ExpectSame(expected, record);
            }
            CPathCacheRecord record;
            bool bEnd = false;
            ASSERT_FALSE(cursor.Next(record, bEnd).IsError());
            EXPECT_TRUE(bEnd);
        }

        for (const CPathCacheRecord& expected : records)
        {
            CPathCacheRecord record;
            bool bFound = false;
            ASSERT_FALSE(ptrRun->Find(expected.path, record, bFound).IsError());
            ASSERT_TRUE(bFound) << expected.path;
            ExpectSame(expected, record);
            ASSERT_FALSE(ptrRun->Find(expected.path + "-", record, bFound).IsError());
            EXPECT_FALSE(bFound) << expected.path;
        }
    }
}

TEST(FrontCodedRunTest, MergesOfRangesStartAtSparseEntries)
{
    CTempAgentHome home{"frontcodedrun"};
    const std::vector<CPathCacheRecord> records = DeepRecords();
    // Two runs, every other record in each, and the same path in both (the later write wins).
    std::vector<CPathCacheRecord> first, second;
    for (size_t i = 0; i < records.size(); ++i)
        (i % 2 ? second : first).push_back(records[i]);
    CPathCacheRecord rewritten = records[100];
    rewritten.seq = 100000;
    rewritten.info = "|<IS>99";
    (100 % 2 ? first : second).push_back(rewritten);
    std::sort(first.begin(), first.end(), [](const CPathCacheRecord& a, const CPathCacheRecord& b) {
        return CPathCacheRecord::ComparePaths(a.path, b.path) < 0;
    });
    std::sort(second.begin(), second.end(), [](const CPathCacheRecord& a, const CPathCacheRecord& b) {
        return CPathCacheRecord::ComparePaths(a.path, b.path) < 0;
    });
    const std::vector<CPathCacheSortedFilePtr> runs{WriteRun(home.Path(), first, false),
                                                    WriteRun(home.Path(), second, true)};
    std::vector<CPathCacheRecord> expected = records;
    expected[100] = rewritten;

    // Ranges that start and end inside sparse blocks, on a sparse entry and at the ends.
    const std::vector<std::pair<size_t, size_t>> ranges{{0, expected.size()}, {1, 70}, {64, 65}, {97, 500},
                                                        {333, expected.size()}};
    for (const auto& range : ranges)
    {
        SCOPED_TRACE(std::to_string(range.first) + "-" + std::to_string(range.second));
        const std::string from = range.first == 0 ? std::string() : expected[range.first].path;
        const std::string to = range.second == expected.size() ? std::string() : expected[range.second].path;
        CPathCacheRunMerger merger(runs, from, to, 300);
        for (size_t i = range.first; i < range.second; ++i)
        {
            CPathCacheRecord record;
            bool bEnd = true;
            ASSERT_FALSE(merger.Next(record, bEnd).IsError());
            ASSERT_FALSE(bEnd);
            ExpectSame(expected[i], record);
        }
        CPathCacheRecord record;
        bool bEnd = false;
        ASSERT_FALSE(merger.Next(record, bEnd).IsError());
        EXPECT_TRUE(bEnd);
    }
}

// A reader that starts inside a run without the path before it refuses a record that shares
// bytes with it instead of making up a path.
TEST(FrontCodedRunTest, ReadingFromInsideARunRefusesSharedPaths)
{
    CTempAgentHome home{"frontcodedrun"};
    const std::vector<CPathCacheRecord> records = DeepRecords();
    CPathCacheSortedFilePtr ptrRun = WriteRun(home.Path(), records, false);
    ASSERT_TRUE(ptrRun);
    const uint64_t second = ptrRun->GetSparseIndex().Offset(1);
    CPathCacheSortedFile::CCursor cursor(ptrRun);
    cursor.Limit(second, ptrRun->GetSize());
    CPathCacheRecord record;
    bool bEnd = false;
    EXPECT_TRUE(cursor.Next(record, bEnd).IsError());
}
