#include "Platform/ScanEngine/CPathCacheParallelImageWriter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CPathCacheRunMerger.h"
#include "Platform/ScanEngine/CScanThreads.h"

namespace
{
// Sparse paths sorted to choose the bounds: enough for even ranges, few enough to sort at once.
const size_t kMaxSamples = 8192;

// The ranges' lines on their way into the image, in order.
class COrderedOutput
{
public:
    COrderedOutput(CAtomicFileWriter& writer, size_t nRanges, size_t nWindow)
        : m_writer(writer), m_ranges(nRanges), m_nWindow(nWindow)
    {
    }

    // Waits until range i may be formatted (not too far ahead of the writing); false when the
    // output failed or stopped.
    bool WaitForTurn(size_t i)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_bFailed || i < m_nNextToWrite + m_nWindow; });
        return !m_bFailed;
    }

    // Hands over range i's lines; the thread that finds the next range to write ready writes it
    // and every ready one after it.
    void Done(size_t i, std::string&& lines, uint64_t ullRecords, const CPathCacheImageChecksum& checksum)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The sum does not depend on the order: each range's is added as it is done.
        m_checksum.Add(checksum);
        m_ranges[i].lines = std::move(lines);
        m_ranges[i].ullRecords = ullRecords;
        m_ranges[i].bReady = true;
        if (m_bWriting)
            return;
        m_bWriting = true;
        while (!m_bFailed && m_nNextToWrite < m_ranges.size() && m_ranges[m_nNextToWrite].bReady)
        {
            SRange& range = m_ranges[m_nNextToWrite];
            std::string text = std::move(range.lines);
            range.lines = std::string();
            lock.unlock();
            CZuError error = m_writer.Write(text);
            if (!error.IsError())
                m_writer.StartWriteback(uint64_t(1) << 20);
            lock.lock();
            if (error.IsError())
                Fail(error);
            m_ullRecords += range.ullRecords;
            ++m_nNextToWrite;
            m_changed.notify_all();
        }
        m_bWriting = false;
    }

    void Fail(const CZuError& error)
    {
        if (!m_bFailed)
            m_error = error;
        m_bFailed = true;
        m_changed.notify_all();
    }
    void FailLocked(const CZuError& error)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Fail(error);
    }

    CZuError Result(uint64_t& ullRecords, CPathCacheImageChecksum& checksum)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ullRecords = m_ullRecords;
        checksum = m_checksum;
        if (m_bFailed)
            return m_error;
        // A range left unwritten (a thread that stopped early) is never taken for an empty one.
        if (m_nNextToWrite != m_ranges.size())
            return FXErrorUtil::ErrorWin32(FXLOC, 1359, "A range of the dir-change image was not written");
        return CZuError::Success();
    }

private:
    struct SRange
    {
        std::string lines;
        uint64_t ullRecords = 0;
        bool bReady = false;
    };
    CAtomicFileWriter& m_writer;
    std::vector<SRange> m_ranges;
    const size_t m_nWindow;
    std::mutex m_lock;
    std::condition_variable m_changed;
    size_t m_nNextToWrite = 0;
    bool m_bWriting = false;
    bool m_bFailed = false;
    CZuError m_error;
    uint64_t m_ullRecords = 0;
    CPathCacheImageChecksum m_checksum;
};
}  // namespace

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
    size_t nAll = 0;
    for (const CPathCacheSortedFilePtr& ptrRun : runs)
        nAll += ptrRun->GetSparseIndex().Size();
    // Each sparse path stands for the same number of records, so evenly spaced samples of them
    // keep the ranges even; only the samples are copied.
    const size_t stride = nAll / kMaxSamples + 1;
    std::vector<std::string> samples;
    samples.reserve(nAll / stride + 1);
    size_t nSeen = 0;
    for (const CPathCacheSortedFilePtr& ptrRun : runs)
        ptrRun->GetSparseIndex().ForEach([&](std::string_view path, uint64_t) {
            if (nSeen++ % stride == 0)
                samples.emplace_back(path);
        });
    std::sort(samples.begin(), samples.end(),
              [](const std::string& a, const std::string& b) { return CPathCacheRecord::ComparePaths(a, b) < 0; });
    std::vector<std::string> bounds;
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
                                              int64_t llJobId, int nThreads, CAtomicFileWriter& writer,
                                              uint64_t& ullRecords)
{
    ullRecords = 0;
    nThreads = std::max(nThreads, 1);
    uint64_t ullRunBytes = 0;
    for (const CPathCacheSortedFilePtr& ptrRun : runs)
        ullRunBytes += ptrRun->GetSize();
    const std::vector<std::string> bounds =
        ChooseBounds(runs, std::max<size_t>(size_t(nThreads) * kRangesPerThread, size_t(ullRunBytes / kRangeBytes) + 1));
    const size_t nRanges = bounds.size() + 1;
    // What a range holds of each run, read about at once; the lines of a range take about as
    // many bytes as its records in the runs.
    const uint64_t ullRangeBytes = ullRunBytes / nRanges + 1;
    const size_t nReadBytes = RangeReadBytes(ullRunBytes, runs.size(), nRanges);
    COrderedOutput output(writer, nRanges, size_t(nThreads) * kWindowPerThread);
    std::atomic<size_t> nNext(0);
    static const std::string kNoBound;
    CZuError error = CScanThreads::Run(
        int(std::min<size_t>(size_t(nThreads), nRanges)),
        [&]() {
            std::string lines;
            for (size_t i; (i = nNext.fetch_add(1)) < nRanges;)
            {
                if (!output.WaitForTurn(i))
                    return;
                uint64_t ullRangeRecords = 0;
                CPathCacheImageChecksum rangeChecksum;
                lines.clear();
                lines.reserve(size_t(ullRangeBytes + ullRangeBytes / 8));
                CZuError rangeError = FormatRange(runs, i == 0 ? kNoBound : bounds[i - 1],
                                                  i + 1 < nRanges ? bounds[i] : kNoBound, nReadBytes, bWithInfo, lines,
                                                  ullRangeRecords, rangeChecksum);
                if (rangeError.IsError())
                {
                    output.FailLocked(rangeError.Push(FXLOC));
                    return;
                }
                output.Done(i, std::move(lines), ullRangeRecords, rangeChecksum);
                lines = std::string();
            }
        },
        [&](const CZuError& failure) { output.FailLocked(failure); });
    CPathCacheImageChecksum checksum;
    if (!error.IsError())
        error = output.Result(ullRecords, checksum);
    if (!error.IsError())
        error = writer.Write(CPathCacheSortedFile::ClosingLine(ullRecords, llJobId, checksum));
    if (error.IsError())
        return error.Push(FXLOC);
    writer.StartWriteback(uint64_t(1) << 20);
    return CZuError::Success();
}
