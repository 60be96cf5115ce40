/*
 * Writes sorted runs as one image by cutting the path order into ranges that several threads merge
 * and format at the same time. Write takes the bounds from ChooseBounds, and each worker draws the
 * next range number, merges that part of all runs in FormatRange and hands the lines to the shared
 * CPathCacheOrderedImageOutput, which restores the order. A worker's failure is stored in that
 * output and reaches the caller through Finish.
 */
#include "Platform/ScanEngine/CPathCacheParallelImageWriter.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CPathCacheOrderedImageOutput.h"
#include "Platform/ScanEngine/CPathCacheRunMerger.h"
#include "Platform/ScanEngine/CScanThreads.h"

namespace
{
// Sparse paths sorted to choose the bounds: enough for even ranges, few enough to sort at once.
const size_t kMaxSamples = 8192;
}  // namespace

// A single null run, or one without sequence numbers, rules the whole set out; otherwise the runs'
// record counts are added up, so a path held by two runs counts twice.
bool CPathCacheParallelImageWriter::Suits(const std::vector<CPathCacheSortedFilePtr>& runs)
{
    uint64_t ullRecords = 0;
    for (const CPathCacheSortedFilePtr& ptrRun : runs)
    {
        if (!ptrRun || !ptrRun->HasSequenceNumbers())
            return false;
        ullRecords += ptrRun->GetRecordCount();
    }
    return ullRecords >= kMinRecords;
}

std::vector<std::string> CPathCacheParallelImageWriter::ChooseBounds(const std::vector<CPathCacheSortedFilePtr>& runs,
                                                                     size_t nRanges)
{
    // Each sparse path of a run stands for the same number of records (its index's stride times
    // the interval), so samples evenly spaced over those records keep the ranges even; only the
    // samples are copied.
    uint64_t nAll = 0;
    for (const CPathCacheSortedFilePtr& ptrRun : runs)
        nAll += ptrRun->GetSparseIndex().Size() * ptrRun->GetSparseIndex().Stride();
    // The added 1 keeps the step above zero and the samples within kMaxSamples: 20000 records give
    // step 3 and about 6667 samples.
    const uint64_t step = nAll / kMaxSamples + 1;
    std::vector<std::string> samples;
    samples.reserve(size_t(nAll / step) + runs.size() + 1);
    // Runs on from one run to the next, so the samples are spaced evenly over all the runs
    // together and a small run gets only its share.
    uint64_t nSeen = 0;
    for (const CPathCacheSortedFilePtr& ptrRun : runs)
    {
        const uint64_t weight = ptrRun->GetSparseIndex().Stride();
        // With step 3 and weight 2, the shares [0,2) and [2,4) hold the multiples 0 and 3 and are
        // sampled; [4,6) holds none and is skipped. An entry gives at most one sample, however
        // large its weight.
        ptrRun->GetSparseIndex().ForEach([&](std::string_view path, uint64_t) {
            // A sample where the entry's share [nSeen, nSeen + weight) holds a multiple of step.
            if ((nSeen + step - 1) / step < (nSeen + weight + step - 1) / step)
                samples.emplace_back(path);
            nSeen += weight;
        });
    }
    std::sort(samples.begin(), samples.end(),
              [](const std::string& a, const std::string& b) { return CPathCacheRecord::ComparePaths(a, b) < 0; });
    std::vector<std::string> bounds;
    // 10 samples and 4 ranges give the bounds at indexes 2, 5 and 7. Skipped bounds leave fewer
    // ranges than asked for, and no samples at all leave a single range.
    for (size_t k = 1; k < nRanges && !samples.empty(); ++k)
    {
        const std::string& bound = samples[k * samples.size() / nRanges];
        // No empty first range below the smallest path; equal bounds make one range.
        if (bound == samples.front() || (!bounds.empty() && bounds.back() == bound))
            continue;
        bounds.push_back(bound);
    }
    return bounds;
}

// Bytes to read of each run at a time: a run's average share of a range plus 4096, capped at
// kReadBytes. 1000000 bytes in 10 ranges and 5 files give 100001 / 5 + 4096 = 24096, if the cap
// allows it. Counts of zero are taken as 1.
size_t CPathCacheParallelImageWriter::RangeReadBytes(uint64_t ullBytes, size_t nFiles, size_t nRanges)
{
    const uint64_t ullRangeBytes = ullBytes / std::max<size_t>(nRanges, 1) + 1;
    return size_t(std::min<uint64_t>(std::max<uint64_t>(ullRangeBytes / std::max<size_t>(nFiles, 1) + 4096, 4096),
                                     CPathCacheSortedFile::CCursor::kReadBytes));
}

CZuError CPathCacheParallelImageWriter::FormatRange(const std::vector<CPathCacheSortedFilePtr>& runs,
                                                    const std::string& strFrom, const std::string& strTo,
                                                    size_t nReadBytes, bool bWithInfo, std::string& lines,
                                                    uint64_t& ullRecords, CPathCacheImageChecksum& checksum)
{
    // Only the count is reset here. Lines and checksum are added to, so the caller passes an empty
    // buffer and a fresh checksum for each range; after an error they hold a part of the range.
    ullRecords = 0;
    CPathCacheRunMerger merger(runs, strFrom, strTo, nReadBytes);
    CPathCacheRecord record;
    while (true)
    {
        bool bEnd = false;
        CZuError error = merger.Next(record, bEnd);
        if (error.IsError())
            return error.Push(FXLOC);
        if (bEnd)
            return CZuError::Success();
        CPathCacheSortedFile::AppendImageLine(record, bWithInfo, lines, checksum);
        ++ullRecords;
    }
}

CZuError CPathCacheParallelImageWriter::Write(const std::vector<CPathCacheSortedFilePtr>& runs, bool bWithInfo,
                                              int64_t llJobId, const std::string& strOwner, int nThreads,
                                              CAtomicFileWriter& writer,
                                              uint64_t& ullRecords)
{
    ullRecords = 0;
    // With 0 threads the window below would be 0 ranges, and WaitForTurn would let none through.
    nThreads = std::max(nThreads, 1);
    uint64_t ullRunBytes = 0;
    for (const CPathCacheSortedFilePtr& ptrRun : runs)
        ullRunBytes += ptrRun->GetSize();
    // Whichever asks for more ranges wins: the thread count, or the size of the runs at about
    // kRangeBytes a range.
    const std::vector<std::string> bounds =
        ChooseBounds(runs, std::max<size_t>(size_t(nThreads) * kRangesPerThread, size_t(ullRunBytes / kRangeBytes) + 1));
    // Taken from the bounds and not from the number asked for, since ChooseBounds may return
    // fewer; the output expects exactly this many ranges.
    const size_t nRanges = bounds.size() + 1;
    // What a range holds of each run, read about at once; the lines of a range take about as
    // many bytes as its records in the runs.
    const uint64_t ullRangeBytes = ullRunBytes / nRanges + 1;
    const size_t nReadBytes = RangeReadBytes(ullRunBytes, runs.size(), nRanges);
    CPathCacheOrderedImageOutput output(writer, nRanges, size_t(nThreads) * kWindowPerThread);
    std::atomic<size_t> nNext(0);
    static const std::string kNoBound;
    CZuError error = CScanThreads::Run(
        int(std::min<size_t>(size_t(nThreads), nRanges)),
        [&]() {
            std::string lines;
            // Numbers are drawn in rising order, so when a thread waits for its turn, the lower
            // ranges are already with other threads. The lowest unwritten one is always inside the
            // window, so the writing moves on.
            for (size_t i; (i = nNext.fetch_add(1)) < nRanges;)
            {
                if (!output.WaitForTurn(i))
                    return;
                uint64_t ullRangeRecords = 0;
                CPathCacheImageChecksum rangeChecksum;
                lines = output.TakeBuffer();
                // An eighth more than the average range, so that most of a somewhat larger range
                // fits without the buffer growing: 800000 bytes reserve 900000.
                lines.reserve(size_t(ullRangeBytes + ullRangeBytes / 8));
                // Neighbouring ranges share a bound: bounds[i] ends range i and starts range i +
                // 1. The first range has no lower bound and the last no upper one.
                CZuError rangeError = FormatRange(runs, i == 0 ? kNoBound : bounds[i - 1],
                                                  i + 1 < nRanges ? bounds[i] : kNoBound, nReadBytes, bWithInfo, lines,
                                                  ullRangeRecords, rangeChecksum);
                if (rangeError.IsError())
                {
                    output.Fail(rangeError.Push(FXLOC));
                    return;
                }
                output.Done(i, std::move(lines), ullRangeRecords, rangeChecksum);
                // Done leaves the text where it is when the output has already failed; it is let
                // go here.
                lines = std::string();
            }
        },
        [&](const CZuError& failure) { output.Fail(failure); });
    // A worker that fails only tells the output and returns, so Finish has to be asked even when
    // Run reports no error.
    if (!error.IsError())
        error = output.Finish(llJobId, strOwner, ullRecords);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
