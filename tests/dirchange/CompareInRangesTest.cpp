#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheCompareRanges.h"
#include "Platform/ScanEngine/CPathCacheCompareSteps.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheImageComparison.h"
#include "Platform/ScanEngine/CPathCacheRunMerger.h"
#include "Scan/CDirChangeItemFormatter.h"
#include "Scan/CDirChangeItemInfoImpl.h"
#include "Scan/CDirChangeItemParser.h"
#include "dirchange/DirChangeTestSupport.h"
#include "support/CTempAgentHome.h"

using namespace dirchangetest;

namespace
{
struct SEntry
{
    char kind;
    std::string path;
    std::string info;
};

bool EntryLess(const SEntry& a, const SEntry& b)
{
    return CPathCacheRecord::ComparePaths(a.path, b.path) < 0;
}

// An earlier tree and a later one that differ where ranges are easy to get wrong: a gone folder
// whose subtree spans many ranges, a gone folder record whose entries are still there, paths
// whose kind changed, new and gone entries among kept ones, and neighbours the path order puts
// apart (" ", "-" and "/" after the same name).
struct STrees
{
    std::vector<SEntry> earlier;
    std::vector<SEntry> later;

    // bHeldFolders: the later image lacks the records of folders whose entries it keeps.
    explicit STrees(bool bHeldFolders = true)
    {
        const std::string kInfo = "|<IS>1|<CI>2";
        auto add = [](std::vector<SEntry>& to, char kind, const std::string& path, const std::string& info) {
            to.push_back(SEntry{kind, path, info});
        };
        add(earlier, 'D', "/r", kInfo);
        for (int f = 0; f < 8; ++f)
        {
            const std::string folder = "/r/f" + std::to_string(f);
            add(earlier, 'D', folder, kInfo);
            for (int s = 0; s < 6; ++s)
            {
                const std::string sub = folder + "/s" + std::to_string(s);
                add(earlier, 'D', sub, kInfo);
                for (int x = 0; x < 60; ++x)
                    add(earlier, 'F', sub + "/x" + std::to_string(x), x % 5 == 0 ? "|<IS>0|<CI>3" : kInfo);
            }
        }
        add(earlier, 'D', "/r/f4/s1 b", kInfo);
        for (int x = 0; x < 40; ++x)
            add(earlier, 'F', "/r/f4/s1 b/x" + std::to_string(x), kInfo);
        add(earlier, 'F', "/r/f4/s1-x", kInfo);
        // Folders of one entry each whose folder records the later image lacks: where a range
        // ends at such an entry, its folder learns of it only from past the range.
        add(earlier, 'D', "/r/f9", kInfo);
        for (int d = 100; d < 400; ++d)
        {
            add(earlier, 'D', "/r/f9/d" + std::to_string(d), kInfo);
            add(earlier, 'F', "/r/f9/d" + std::to_string(d) + "/only", kInfo);
        }

        auto under = [](const std::string& path, const std::string& folder) {
            return CPathCacheRecord::IsAtOrBelow(path, folder);
        };
        int n = 0;
        for (const SEntry& entry : earlier)
        {
            ++n;
            if (under(entry.path, "/r/f3") || under(entry.path, "/r/f7/s4") || under(entry.path, "/r/f4/s1 b") ||
                entry.path == "/r/f1/s0/x10")
                continue;
            // Folder records gone, their entries kept: a range may end right after such a folder.
            if (bHeldFolders && entry.kind == 'D' &&
                (CPathCacheRecord::IsBelow(entry.path, "/r/f5") || CPathCacheRecord::IsBelow(entry.path, "/r/f9")))
                continue;
            if (under(entry.path, "/r/f2") && entry.kind == 'F' && n % 7 == 0)
                continue;
            later.push_back(SEntry{entry.kind, entry.path, n % 13 == 0 ? "|<IS>0|<CI>1" : entry.info});
        }
        add(later, 'F', "/r/f7/s4", kInfo);  // a folder that became a file
        add(later, 'D', "/r/f1/s0/x10", kInfo);  // a file that became a folder
        for (int k = 0; k < 40; ++k)
            add(later, 'F', "/r/f1/s0/x10/c" + std::to_string(k), kInfo);
        for (int s = 0; s < 6; ++s)
            for (int k = 0; k < 9; ++k)
                add(later, 'F', "/r/f2/s" + std::to_string(s) + "/y" + std::to_string(k), kInfo);
        add(later, 'D', "/r/f0/new", kInfo);
        for (int k = 0; k < 50; ++k)
            add(later, 'F', "/r/f0/new/n" + std::to_string(k), kInfo);
        add(later, 'F', "/r/f4/s1-", kInfo);
        std::sort(earlier.begin(), earlier.end(), EntryLess);
    }
};

std::string ImageText(const std::vector<SEntry>& entries)
{
    std::string text;
    for (const SEntry& entry : entries)
    {
        CPathCacheRecord record;
        record.kind = entry.kind;
        record.path = entry.path;
        record.info = entry.info;
        record.AppendLine(text);
        text += "\n";
    }
    return text;
}

// The later entries as sorted runs of the index's form, in the order given spread over nRuns.
std::vector<CPathCacheSortedFilePtr> WriteRuns(const std::string& folder, const std::vector<SEntry>& entries, size_t nRuns)
{
    std::vector<std::vector<SEntry>> perRun(nRuns);
    for (size_t i = 0; i < entries.size(); ++i)
        perRun[(i * 7919) % nRuns].push_back(entries[i]);
    std::vector<CPathCacheSortedFilePtr> runs;
    uint64_t seq = 0;
    for (std::vector<SEntry>& run : perRun)
    {
        std::sort(run.begin(), run.end(), EntryLess);
        CPathCacheSortedFile::CWriter writer;
        EXPECT_FALSE(writer.Open(folder, true).IsError());
        for (const SEntry& entry : run)
        {
            CPathCacheRecord record;
            record.seq = ++seq;
            record.kind = entry.kind;
            record.path = entry.path;
            record.info = entry.info;
            EXPECT_FALSE(writer.Add(record).IsError());
        }
        CPathCacheSortedFilePtr ptrRun;
        EXPECT_FALSE(writer.Finish(ptrRun).IsError());
        runs.push_back(ptrRun);
    }
    return runs;
}

std::string StepText(const CPathCacheCompareSteps::SStep& step)
{
    switch (step.which)
    {
    case CPathCacheCompareSteps::SStep::eOnly1:
        return std::string("1") + step.record1.kind + " " + step.record1.path + (step.bLaterBelow ? " (later below)" : "");
    case CPathCacheCompareSteps::SStep::eOnly2:
        return std::string("2") + step.record2.kind + " " + step.record2.path;
    default:
        return std::string("B") + step.record1.kind + step.record2.kind + " " + step.record1.path + step.record2.info;
    }
}

// The images on disk: the earlier one loaded as a previous image is, the later one as runs.
class CompareInRangesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        WriteImage(home.Path() + "/DCTot.qdf", ImageText(trees.earlier));
        bool bInOrder = false;
        ASSERT_FALSE(CPathCacheSortedFile::OpenImage(home.Path() + "/DCTot.qdf", earlier, bInOrder).IsError());
        ASSERT_TRUE(bInOrder);
        later = WriteRuns(home.Path(), trees.later, 3);
    }

    // The steps of one walk over the whole images.
    std::vector<std::string> OneWalk()
    {
        CPathCacheRunMerger records1(std::vector<CPathCacheSortedFilePtr>{earlier});
        CPathCacheRunMerger records2(later);
        CPathCacheCompareSteps walk([&](CPathCacheRecord& r, bool& bEnd) { return records1.Next(r, bEnd); },
                                    [&](CPathCacheRecord& r, bool& bEnd) { return records2.Next(r, bEnd); });
        std::vector<std::string> steps;
        CPathCacheCompareSteps::SStep step;
        for (bool bEnd = false;;)
        {
            EXPECT_FALSE(walk.Next(step, bEnd).IsError());
            if (bEnd)
                return steps;
            steps.push_back(StepText(step));
        }
    }

    // The steps the ranges hand out, in order, the paths they counted and the error that ended
    // them (success at the end).
    CZuError InRanges(int nThreads, size_t nRanges, bool bAskInBoth, std::vector<std::string>& steps, uint64_t& ullPaths)
    {
        std::atomic<bool> ask{bAskInBoth};
        CPathCacheCompareRanges ranges(earlier, later, nThreads, &ask, &ask, nRanges);
        EXPECT_TRUE(ranges.Start());
        ullPaths = 0;
        while (true)
        {
            std::vector<CPathCacheCompareSteps::SStep>* pSteps = nullptr;
            size_t nCount = 0;
            uint64_t ullRangePaths = 0;
            bool bEnd = false;
            CZuError error = ranges.Next(pSteps, nCount, ullRangePaths, bEnd);
            if (error.IsError() || bEnd)
                return error;
            ullPaths += ullRangePaths;
            for (size_t i = 0; i < nCount; ++i)
                steps.push_back(StepText((*pSteps)[i]));
        }
    }

    CTempAgentHome home{"dcranges"};
    STrees trees;
    CPathCacheSortedFilePtr earlier;
    std::vector<CPathCacheSortedFilePtr> later;
};
}  // namespace

// However the path order is cut, the ranges hand out the steps of one walk over the whole images:
// a gone folder learns whether the later image holds entries below it even when they lie past
// its range's end.
TEST_F(CompareInRangesTest, RangesGiveTheStepsOfOneWalkWhereverTheyAreCut)
{
    const std::vector<std::string> expected = OneWalk();
    ASSERT_NE(expected.end(), std::find(expected.begin(), expected.end(), "1D /r/f5/s2 (later below)"));
    ASSERT_NE(expected.end(), std::find(expected.begin(), expected.end(), "1D /r/f3"));
    struct SCase
    {
        int nThreads;
        size_t nRanges;
    };
    for (const SCase& c : std::vector<SCase>{{2, 2}, {3, 9}, {4, 60}, {8, 500}})
    {
        SCOPED_TRACE(std::to_string(c.nThreads) + " threads, " + std::to_string(c.nRanges) + " ranges");
        std::vector<std::string> steps;
        uint64_t ullPaths = 0;
        CZuError error = InRanges(c.nThreads, c.nRanges, true, steps, ullPaths);
        ASSERT_FALSE(error.IsError()) << error.AsString();
        EXPECT_EQ(expected, steps);
        EXPECT_EQ(expected.size(), ullPaths);
    }
}

// Paths both images hold that the reader no longer wants are counted, never kept.
TEST_F(CompareInRangesTest, PathsBothHoldAreLeftOutOnceUnwanted)
{
    std::vector<std::string> expected = OneWalk();
    const size_t nAll = expected.size();
    expected.erase(std::remove_if(expected.begin(), expected.end(), [](const std::string& s) { return s[0] == 'B'; }),
                   expected.end());
    ASSERT_LT(expected.size(), nAll / 2);
    std::vector<std::string> steps;
    uint64_t ullPaths = 0;
    CZuError error = InRanges(4, 40, false, steps, ullPaths);
    ASSERT_FALSE(error.IsError()) << error.AsString();
    EXPECT_EQ(expected, steps);
    EXPECT_EQ(nAll, ullPaths);
}

// A record that cannot be read (the earlier image changed on disk after it was checked) is
// answered as an error after the steps before it, never taken for the end of the images.
TEST_F(CompareInRangesTest, ARecordThatCannotBeReadIsAnsweredAfterTheStepsBeforeIt)
{
    const std::vector<std::string> expected = OneWalk();
    const std::string text = ImageText(trees.earlier);
    const size_t at = text.find("F|/r/f6/s3/x20|");
    ASSERT_NE(std::string::npos, at);
    const int fd = ::open((home.Path() + "/DCTot.qdf").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, ::pwrite(fd, "?", 1, off_t(at)));
    ::close(fd);
    std::vector<std::string> steps;
    uint64_t ullPaths = 0;
    CZuError error = InRanges(4, 60, true, steps, ullPaths);
    EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
    ASSERT_LT(steps.size(), expected.size());
    EXPECT_TRUE(std::equal(steps.begin(), steps.end(), expected.begin()));
    EXPECT_EQ(std::string::npos, steps.back().find("/r/f6/s4"));
}

namespace
{
struct SOutcome
{
    std::vector<std::string> events;
    std::string error;
    std::vector<std::string> image;
    // Whether Close found an image written ahead to take.
    bool bWrittenAhead = false;
};

// A comparison through the index: the earlier image loaded, the later entries recorded through a
// buffer that flushes a run every few hundred records, the callback configured, then the image
// written. nThreads 1: the merge threads' road.
SOutcome CompareThroughIndex(const STrees& trees, int nThreads, size_t nRanges,
                             const std::function<void(CRecordingCompare&, CPathCacheFlatFileIndex&)>& configure)
{
    CTempAgentHome home{"dcrangesindex"};
    auto index = std::make_shared<CPathCacheFlatFileIndex>();
    EXPECT_FALSE(index->SetCurrentBackingFile(home.Path() + "/DCTmp.qdf").IsError());
    index->SetItemInfoFormatter(std::make_shared<CDirChangeItemFormatter>());
    index->SetCurrentBackingFileParser(std::make_shared<CDirChangeItemParser>());
    index->SetPreviousBackingFileParser(std::make_shared<CDirChangeItemParser>());
    WriteImage(home.Path() + "/DCTot.qdf", ImageText(trees.earlier));
    EXPECT_FALSE(index->SetPreviousBackingFile(home.Path() + "/DCTot.qdf").IsError());
    {
        CPathCacheFlatFileIndexBuffer buffer(index);
        size_t n = 0;
        for (const SEntry& entry : trees.later)
        {
            // "|<IS>s|<CI>c" as the formatter writes it.
            const bool bSelected = entry.info.compare(0, 6, "|<IS>1") == 0;
            const int nCollect = std::stoi(entry.info.substr(entry.info.rfind('>') + 1));
            const FVBasePtr ptrInfo = std::make_shared<CDirChangeItemInfoImpl>(bSelected, nCollect,
                                                                               eDirChangeItemBackupFrequencyNormal, false);
            const CZuError added = entry.kind == 'D' ? buffer.AddFolder(entry.path, FXLOC, "test", ptrInfo)
                                                     : buffer.AddFile(entry.path, FXLOC, "test", ptrInfo);
            EXPECT_FALSE(added.IsError());
            if (++n % 700 == 0) {
                EXPECT_FALSE(buffer.FlushBuffer().IsError());
            }
        }
    }
    auto callback = std::make_shared<CRecordingCompare>();
    configure(*callback, *index);
    SOutcome outcome;
    CZuError error = CPathCacheImageComparison::Compare(index, index, callback, nullptr, nullptr, nThreads, nRanges);
    outcome.events = callback->events;
    if (error.IsError())
        outcome.error = std::to_string(FXErrorUtil::GetWin32(error));
    outcome.bWrittenAhead = index->HasImageWrittenAhead();
    EXPECT_FALSE(index->Close().IsError());
    outcome.image = ImageLines(home.Path() + "/DCTmp.qdf");
    return outcome;
}
}  // namespace

// The callback hears the same events, stops at the same place and keeps the same records whether
// the images are compared on the merge threads or in ranges. The ranges write the later image as
// they read it: Close takes that image only when it is whole and still the image of every record
// (not after a comparison that stopped, nor once kept records were added: a failed path's, or the
// record of a folder the later image lacks that holds what it records).
TEST(CompareInRangesIndexTest, TheCallbackHearsWhatOneMergeTellsIt)
{
    const STrees held;
    const STrees whole(false);
    struct SCase
    {
        const char* what;
        std::function<void(CRecordingCompare&, CPathCacheFlatFileIndex&)> configure;
        bool bImageOfTheRanges;
        const STrees& trees;
    };
    const std::vector<SCase> cases = {
        {"answers success, recursion into nothing", [](CRecordingCompare&, CPathCacheFlatFileIndex&) {}, true, whole},
        {"recursion into a gone folder that spans ranges",
         [](CRecordingCompare& c, CPathCacheFlatFileIndex&) { c.recurseInto = {"/r/f3", "/r/f4/s1 b"}; }, true, whole},
        {"no handling anywhere", [](CRecordingCompare& c, CPathCacheFlatFileIndex&) { c.noDecision = true; }, true,
         whole},
        {"an error stops it", [](CRecordingCompare& c, CPathCacheFlatFileIndex&) { c.failAt = {"/r/f6/s2/x3"}; },
         false, held},
        {"a folder this scan could not read keeps its records",
         [](CRecordingCompare&, CPathCacheFlatFileIndex& index) { index.AddFailedPath("/r/f3/s1"); }, true, whole},
        {"records kept from the earlier image come after the image of the ranges",
         [](CRecordingCompare&, CPathCacheFlatFileIndex& index) { index.AddFailedPath("/r/f3"); }, false, whole},
        {"folders the later image lacks that hold what it records are kept after the image of the ranges",
         [](CRecordingCompare&, CPathCacheFlatFileIndex&) {}, false, held},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const STrees& trees = c.trees;
        const SOutcome one = CompareThroughIndex(trees, 1, 0, c.configure);
        ASSERT_GT(one.events.size(), 20u);
        for (size_t nRanges : {7, 120})
        {
            SCOPED_TRACE(std::to_string(nRanges) + " ranges");
            const SOutcome ranged = CompareThroughIndex(trees, 4, nRanges, c.configure);
            EXPECT_EQ(one.events, ranged.events);
            EXPECT_EQ(one.error, ranged.error);
            EXPECT_EQ(one.image, ranged.image);
            EXPECT_EQ(c.bImageOfTheRanges, ranged.bWrittenAhead);
        }
    }
}
