#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheParallelImageWriter.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"
#include "Scan/CDirChangeItemFormatterV2.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/CDirChangeItemParserV2.h"
#include "dirchange/DirChangeTestSupport.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;

namespace
{
bool PathLess(const std::string& a, const std::string& b) { return CPathCacheRecord::ComparePaths(a, b) < 0; }

// Paths that share long beginnings and differ in the bytes the path order treats apart ("/",
// bytes below it, bytes above 0x7f), so range bounds fall between such neighbours.
std::vector<std::string> TrickyPaths(size_t count, unsigned seed)
{
    const std::vector<std::string> tails = {"", "/", "/a", "/a/", "a", " ", "\x01", "\xff", "-", ".", "0",
                                            "/abcdefg", "/abcdefgh", "/abcdefgh/", "/abcdefghi", "/a b", "\n"};
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i)
    {
        std::string path = "/data/projects/common/root";
        const unsigned parts = 1 + next() % 5;
        for (unsigned k = 0; k < parts; ++k)
            path += tails[(next() >> 8) % tails.size()];
        paths.push_back(Canonical(path));
    }
    return paths;
}

struct SWritten
{
    std::vector<CPathCacheSortedFilePtr> runs;
    // Path -> the line the image must hold for it: the record of the highest sequence number.
    std::map<std::string, std::string, bool (*)(const std::string&, const std::string&)> latest{PathLess};
};

// Spreads the records over runs as an index's buffers do: each run sorted, each path once in a
// run, a path written again (later sequence number) in another run.
SWritten WriteRuns(const std::string& folder, const std::vector<std::string>& paths, size_t nRuns)
{
    SWritten written;
    std::vector<std::map<std::string, CPathCacheRecord, bool (*)(const std::string&, const std::string&)>> perRun(
        nRuns, std::map<std::string, CPathCacheRecord, bool (*)(const std::string&, const std::string&)>(PathLess));
    for (size_t i = 0; i < paths.size(); ++i)
    {
        CPathCacheRecord record;
        record.seq = i + 1;
        record.kind = i % 3 == 0 ? CPathCacheRecord::kFolder : CPathCacheRecord::kItem;
        record.path = paths[i];
        record.info = "|<IS>1|<CI>" + std::to_string(i % 7);
        perRun[(i * 7919) % nRuns][paths[i]] = record;
        std::string line;
        record.AppendLine(line);
        written.latest[paths[i]] = line;
    }
    for (auto& run : perRun)
    {
        CPathCacheSortedFile::CWriter writer;
        EXPECT_FALSE(writer.Open(folder, true).IsError());
        for (const auto& entry : run)
            EXPECT_FALSE(writer.Add(entry.second).IsError());
        CPathCacheSortedFilePtr ptrRun;
        EXPECT_FALSE(writer.Finish(ptrRun).IsError());
        written.runs.push_back(ptrRun);
    }
    return written;
}

std::vector<std::string> Expected(const SWritten& written)
{
    std::vector<std::string> lines;
    for (const auto& entry : written.latest)
        lines.push_back(entry.second);
    return lines;
}
}  // namespace

// Ranges merged on any number of threads give the image one merge gives: every path once, in
// path order, the latest record of each, and a closing line that counts them.
TEST(ParallelImageTest, RangesOnAnyThreadsJoinIntoTheImageOfOneMerge)
{
    CTempAgentHome home{"dcparallel"};
    const SWritten written = WriteRuns(home.Path(), TrickyPaths(6000, 5), 9);
    const std::vector<std::string> expected = Expected(written);
    ASSERT_GT(written.latest.size(), 100u);
    for (int nThreads : {1, 2, 5, 8, 16})
    {
        SCOPED_TRACE("threads " + std::to_string(nThreads));
        const std::string path = home.Path() + "/image." + std::to_string(nThreads);
        CAtomicFileWriter writer(path, 0640);
        ASSERT_FALSE(writer.Open().IsError());
        uint64_t ullRecords = 0;
        CZuError error = CPathCacheParallelImageWriter::Write(written.runs, true, 4711, "2:17", nThreads, writer, ullRecords);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        ASSERT_FALSE(writer.Commit(false).IsError());
        EXPECT_EQ(expected.size(), ullRecords);
        // The closing line: the count, the job, the checksum of the lines and the subclient,
        // whatever the ranges were.
        int64_t llJobId = 0;
        EXPECT_EQ(expected, ImageLines(path, &llJobId));
        EXPECT_EQ(4711, llJobId);
        // The file is an image the next job accepts: complete, in order.
        CPathCacheSortedFilePtr ptrImage;
        bool bInOrder = false;
        ASSERT_FALSE(CPathCacheSortedFile::OpenImage(path, ptrImage, bInOrder).IsError());
        EXPECT_TRUE(bInOrder);
        EXPECT_EQ(expected.size(), ptrImage->GetRecordCount());
        EXPECT_EQ(4711, ptrImage->GetJobId());
        EXPECT_EQ("2:17", ptrImage->GetSubclient());
    }
}

// The bounds cut the paths into ranges of about the same size; few distinct paths give fewer
// ranges, never an empty first one or two equal bounds.
TEST(ParallelImageTest, BoundsRiseAndSplitEvenly)
{
    CTempAgentHome home{"dcparallel"};
    struct SCase
    {
        const char* what;
        std::vector<std::string> paths;
        size_t nRanges;
    };
    std::vector<std::string> sameFew;
    for (int i = 0; i < 3000; ++i)
        sameFew.push_back("/f/" + std::to_string(i % 3));
    std::vector<std::string> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back("/tree/" + std::to_string(i));
    const std::vector<SCase> cases = {
        {"many distinct paths", many, 16},
        {"three paths written many times", sameFew, 16},
        {"odd neighbours", TrickyPaths(5000, 9), 7},
        {"one range asked", many, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const SWritten written = WriteRuns(home.Path(), c.paths, 5);
        const std::vector<std::string> bounds = CPathCacheParallelImageWriter::ChooseBounds(written.runs, c.nRanges);
        EXPECT_LT(bounds.size(), c.nRanges);
        for (size_t i = 1; i < bounds.size(); ++i)
            EXPECT_LT(CPathCacheRecord::ComparePaths(bounds[i - 1], bounds[i]), 0);
        if (!bounds.empty())
        {
            EXPECT_GT(CPathCacheRecord::ComparePaths(bounds.front(), written.latest.begin()->first), 0);
        }
        if (c.paths.size() == many.size() && c.nRanges > 1)
        {
            // No range holds more than twice its share.
            ASSERT_EQ(c.nRanges - 1, bounds.size());
            std::vector<size_t> sizes(bounds.size() + 1, 0);
            for (const auto& entry : written.latest)
                ++sizes[std::upper_bound(bounds.begin(), bounds.end(), entry.first, PathLess) - bounds.begin()];
            for (size_t size : sizes)
                EXPECT_LT(size, 2 * written.latest.size() / c.nRanges);
        }
    }
}

// A write that fails stops every thread and is answered, not taken for a short image.
TEST(ParallelImageTest, AFailedWriteIsAnsweredAndStopsTheThreads)
{
    CTempAgentHome home{"dcparallel"};
    const SWritten written = WriteRuns(home.Path(), TrickyPaths(4000, 3), 4);
    CAtomicFileWriter writer(home.Path() + "/image", 0640);  // never opened: every write fails
    uint64_t ullRecords = 0;
    CZuError error = CPathCacheParallelImageWriter::Write(written.runs, true, 1, "", 8, writer, ullRecords);
    EXPECT_TRUE(error.IsError());
}

// Through the index: an image of more records than one thread writes takes the ranges' road and
// is still every path once, in order, with its latest values; without item information the
// lines carry none.
TEST(ParallelImageTest, ALargeIndexImageIsWrittenInRanges)
{
    CTempAgentHome home{"dcparallel"};
    const std::vector<std::string> paths = [] {
        std::vector<std::string> made;
        for (uint64_t i = 0; i < CPathCacheParallelImageWriter::kMinRecords + 5000; ++i)
            made.push_back("/vol/d" + std::to_string(i % 97) + "/f" + std::to_string((i * 2654435761u) % 150000));
        return made;
    }();
    for (bool bWithInfo : {true, false})
    {
        SCOPED_TRACE(bWithInfo ? "with item information" : "without");
        const std::string image = home.Path() + (bWithInfo ? "/DCTmp.qdf" : "/DCPlain.qdf");
        auto ptrIndex = std::make_shared<CPathCacheFlatFileIndex>();
        ASSERT_FALSE(ptrIndex->SetCurrentBackingFile(image).IsError());
        if (bWithInfo)
            ptrIndex->SetItemInfoFormatter(std::make_shared<CDirChangeItemFormatterV2>());
        ptrIndex->SetCurrentBackingFileParser(std::make_shared<CDirChangeItemParserV2>());
        std::map<std::string, int, bool (*)(const std::string&, const std::string&)> latest(PathLess);
        {
            CPathCacheFlatFileIndexBuffer buffer(ptrIndex, 8192, size_t(1) << 20);
            for (size_t i = 0; i < paths.size(); ++i)
            {
                auto ptrInfo = std::make_shared<CDirChangeItemInfoImpl>(true, int(i % 5), eDirChangeItemBackupFrequencyNormal, false);
                ASSERT_FALSE(buffer.AddFile(paths[i], FXLOC, "test", ptrInfo).IsError());
                latest[paths[i]] = int(i % 5);
            }
        }
        ASSERT_GT(ptrIndex->GetRunCount(), 2u);
        ASSERT_FALSE(ptrIndex->Close().IsError());
        const std::vector<std::string> lines = ImageLines(image);
        ASSERT_EQ(latest.size(), lines.size());
        size_t i = 0;
        for (const auto& entry : latest)
        {
            CPathCacheRecord record;
            ASSERT_TRUE(record.ParseLine(lines[i])) << lines[i];
            ASSERT_EQ(entry.first, record.path) << i;
            if (bWithInfo)
                ASSERT_NE(std::string::npos, record.info.find("|<CI>" + std::to_string(entry.second))) << record.info;
            else
                ASSERT_EQ("", record.info);
            ++i;
        }
    }
}

// A run of more records than its sparse index keeps: the index stays within its bound, every
// record is still found, ranges over it and small runs beside it stay even (each sparse entry
// weighs its stride), and the image written from them is every record once.
TEST(ParallelImageTest, ARunBeyondItsSparseBoundIsFoundAndSplitEvenly)
{
    CTempAgentHome home{"dcparallel"};
    const size_t nBig = CPathCacheSortedFile::kRunMaxSparseEntries * CPathCacheSortedFile::kSparseInterval * 2 + 1000;
    auto make = [](const char* top, size_t count, uint64_t firstSeq) {
        std::vector<CPathCacheRecord> records(count);
        for (size_t i = 0; i < count; ++i)
        {
            records[i].seq = firstSeq + i;
            records[i].kind = CPathCacheRecord::kItem;
            records[i].path = std::string(top) + "/d" + std::to_string(i / 1000) + "/f" + std::to_string(i);
            records[i].info = "|<IS>1";
        }
        std::sort(records.begin(), records.end(), [](const CPathCacheRecord& a, const CPathCacheRecord& b) {
            return CPathCacheRecord::ComparePaths(a.path, b.path) < 0;
        });
        return records;
    };
    auto write = [&home](const std::vector<CPathCacheRecord>& records) {
        CPathCacheSortedFile::CWriter writer;
        EXPECT_FALSE(writer.Open(home.Path(), true).IsError());
        for (const CPathCacheRecord& record : records)
            EXPECT_FALSE(writer.Add(record).IsError());
        CPathCacheSortedFilePtr ptrRun;
        EXPECT_FALSE(writer.Finish(ptrRun).IsError());
        return ptrRun;
    };
    const std::vector<CPathCacheRecord> big = make("/z", nBig, 1);
    const CPathCacheSortedFilePtr ptrBig = write(big);
    ASSERT_TRUE(ptrBig);
    EXPECT_LE(ptrBig->GetSparseIndex().Size(), CPathCacheSortedFile::kRunMaxSparseEntries);
    EXPECT_EQ(4u, ptrBig->GetSparseIndex().Stride());
    for (size_t i = 0; i < big.size(); i += 97)
    {
        CPathCacheRecord found;
        bool bFound = false;
        ASSERT_FALSE(ptrBig->Find(big[i].path, found, bFound).IsError());
        ASSERT_TRUE(bFound) << big[i].path;
        EXPECT_EQ(big[i].seq, found.seq);
    }
    CPathCacheRecord found;
    bool bFound = true;
    ASSERT_FALSE(ptrBig->Find("/z/d0/f0x", found, bFound).IsError());
    EXPECT_FALSE(bFound);

    // Small runs of other paths (stride 1) beside it: a quarter as many records, which without
    // the weights would draw as many samples as the large run.
    std::vector<CPathCacheSortedFilePtr> runs{ptrBig};
    std::vector<CPathCacheRecord> all = big;
    for (const char* top : {"/a", "/b", "/c"})
    {
        const std::vector<CPathCacheRecord> small = make(top, nBig / 12, nBig + 1 + all.size());
        runs.push_back(write(small));
        all.insert(all.end(), small.begin(), small.end());
    }
    std::vector<std::string> paths;
    for (const CPathCacheRecord& record : all)
        paths.push_back(record.path);
    std::sort(paths.begin(), paths.end(), PathLess);
    const size_t nRanges = 8;
    const std::vector<std::string> bounds = CPathCacheParallelImageWriter::ChooseBounds(runs, nRanges);
    ASSERT_EQ(nRanges - 1, bounds.size());
    std::vector<size_t> sizes(nRanges, 0);
    for (const std::string& path : paths)
        ++sizes[std::upper_bound(bounds.begin(), bounds.end(), path, PathLess) - bounds.begin()];
    for (size_t size : sizes)
        EXPECT_LT(size, 3 * paths.size() / nRanges / 2);

    const std::string image = home.Path() + "/image";
    CAtomicFileWriter writer(image, 0640);
    ASSERT_FALSE(writer.Open().IsError());
    uint64_t ullRecords = 0;
    CZuError error = CPathCacheParallelImageWriter::Write(runs, false, 7, "2:17", 8, writer, ullRecords);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    ASSERT_FALSE(writer.Commit(false).IsError());
    EXPECT_EQ(paths.size(), ullRecords);
    CPathCacheSortedFilePtr ptrImage;
    bool bInOrder = false;
    ASSERT_FALSE(CPathCacheSortedFile::OpenImage(image, ptrImage, bInOrder).IsError());
    EXPECT_TRUE(bInOrder);
    EXPECT_EQ(paths.size(), ptrImage->GetRecordCount());
}
