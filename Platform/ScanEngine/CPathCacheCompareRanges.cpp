#include "Platform/ScanEngine/CPathCacheCompareRanges.h"

#include <algorithm>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheOrderedImageOutput.h"
#include "Platform/ScanEngine/CPathCacheParallelImageWriter.h"
#include "Platform/ScanEngine/CPathCacheRunMerger.h"

namespace
{
// What is read of each later run to find the first later path past a range.
const size_t kBeyondReadBytes = 4096;
} // namespace

bool CPathCacheCompareRanges::Suits(const CPathCacheSortedFilePtr& ptrEarlier,
                                    const std::vector<CPathCacheSortedFilePtr>& later)
{
    if (!ptrEarlier)
        return false;
    uint64_t ullRecords = ptrEarlier->GetRecordCount();
    // An earlier image with records yet without a sparse index was never found in order.
    if (ullRecords != 0 && ptrEarlier->GetSparseIndex().Empty())
        return false;
    for (const CPathCacheSortedFilePtr& ptrRun : later)
    {
        if (!ptrRun || !ptrRun->HasSequenceNumbers())
            return false;
        ullRecords += ptrRun->GetRecordCount();
    }
    return ullRecords >= CPathCacheParallelImageWriter::kMinRecords;
}

CPathCacheCompareRanges::CPathCacheCompareRanges(const CPathCacheSortedFilePtr& ptrEarlier,
                                                 const std::vector<CPathCacheSortedFilePtr>& later, int nThreads,
                                                 const std::atomic<bool>* pAskFoldersInBoth,
                                                 const std::atomic<bool>* pAskItemsInBoth, size_t nRanges)
    : m_ptrEarlier(ptrEarlier),
      m_later(later),
      m_earlierAlone{ptrEarlier},
      m_nThreads(std::max(nThreads, 1)),
      m_pAskFoldersInBoth(pAskFoldersInBoth),
      m_pAskItemsInBoth(pAskItemsInBoth)
{
    std::vector<CPathCacheSortedFilePtr> files = later;
    files.push_back(ptrEarlier);
    uint64_t ullBytes = 0;
    for (const CPathCacheSortedFilePtr& ptrFile : files)
        ullBytes += ptrFile->GetSize();
    if (nRanges == 0)
        nRanges = std::max<size_t>(size_t(m_nThreads) * CPathCacheParallelImageWriter::kRangesPerThread,
                                   size_t(ullBytes / CPathCacheParallelImageWriter::kRangeBytes) + 1);
    m_bounds = CPathCacheParallelImageWriter::ChooseBounds(files, nRanges);
    m_ranges.resize(m_bounds.size() + 1);
    // A range holds a small part of each file: the cursors read about that much at a time.
    m_nReadBytes = CPathCacheParallelImageWriter::RangeReadBytes(ullBytes, files.size(), m_ranges.size());
    m_nWindow = size_t(m_nThreads) * kWindowPerThread;
}

CPathCacheCompareRanges::~CPathCacheCompareRanges()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
    }
    m_changed.notify_all();
    // An image not finished is never whole: threads waiting for their turn to write stop waiting.
    if (m_ptrImage)
        m_ptrImage->Fail(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "The dir-change comparison stopped"));
    // A failure reaches the reader through Next; a reader that stopped early needs nothing more.
    if (m_ptrThreads)
        FXErrorUtil::Ignore(m_ptrThreads->Join(), FXLOC, "the reader was told of a failure by Next");
}

void CPathCacheCompareRanges::WriteImage(CAtomicFileWriter& writer, bool bWithInfo)
{
    m_ptrImage.reset(new CPathCacheOrderedImageOutput(writer, m_ranges.size(), m_nWindow));
    m_bImageWithInfo = bWithInfo;
}

CZuError CPathCacheCompareRanges::FinishImage(int64_t llJobId, const std::string& strOwner, uint64_t& ullRecords)
{
    ullRecords = 0;
    if (!m_ptrImage || !m_ptrThreads)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "The ranges of the dir-change comparison wrote no image");
    // The last ranges' lines may still be on their way into the image.
    CZuError error = m_ptrThreads->Join();
    if (!error.IsError())
        error = m_ptrImage->Finish(llJobId, strOwner, ullRecords);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

bool CPathCacheCompareRanges::Start()
{
    // The threads run beside the reader: one of them is the background thread itself.
    m_ptrThreads.reset(new CScanThreads::CBackground([this]() {
        CZuError error = CScanThreads::Run(m_nThreads, [this]() { Work(); }, [this](const CZuError& failure) {
            Fail(failure);
        });
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (error.IsError() && !m_bFailed)
            {
                m_bFailed = true;
                m_failure = error;
            }
            m_bWorkersDone = true;
        }
        m_changed.notify_all();
    }));
    if (!m_ptrThreads->IsStarted())
    {
        m_ptrThreads.reset();
        return false;
    }
    return true;
}

void CPathCacheCompareRanges::Fail(const CZuError& error)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bFailed)
            m_failure = error;
        m_bFailed = true;
    }
    m_changed.notify_all();
    if (m_ptrImage)
        m_ptrImage->Fail(error);
}

void CPathCacheCompareRanges::Work()
{
    while (true)
    {
        size_t i = 0;
        std::vector<CPathCacheCompareSteps::SStep> steps;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // Not too far ahead of the reader: the ranges' steps wait in memory for it. The first
            // range is worked out alone: the reader's answers to its first paths both images hold
            // tell whether the other ranges keep such steps at all.
            m_changed.wait(guard, [&] {
                return m_bStop || m_bFailed || m_nNextToWork >= m_ranges.size() ||
                       m_nNextToWork < m_nNextToRead + (m_nNextToRead == 0 ? 1 : m_nWindow);
            });
            if (m_bStop || m_bFailed || m_nNextToWork >= m_ranges.size())
                return;
            i = m_nNextToWork++;
            if (!m_spare.empty())
            {
                steps.swap(m_spare.back());
                m_spare.pop_back();
            }
        }
        SRange worked;
        worked.steps.swap(steps);
        // The image's lines of the range, while its writing goes on and not too far ahead of it.
        uint64_t ullLines = 0;
        CPathCacheImageChecksum checksum;
        const bool bLines = m_ptrImage && m_ptrImage->WaitForTurn(i);
        std::string lines = bLines ? m_ptrImage->TakeBuffer() : std::string();
        worked.error = WorkOut(i, worked, bLines ? &lines : nullptr, ullLines, checksum);
        if (bLines)
        {
            if (worked.error.IsError())
                m_ptrImage->Fail(worked.error);
            else
                m_ptrImage->Done(i, std::move(lines), ullLines, checksum);
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            SRange& range = m_ranges[i];
            range.steps.swap(worked.steps);
            range.nCount = worked.nCount;
            range.ullPaths = worked.ullPaths;
            range.error = worked.error;
            range.bReady = true;
        }
        m_changed.notify_all();
        // A range that failed ends the work: the reader stops at it.
        if (worked.error.IsError())
            return;
    }
}

CZuError CPathCacheCompareRanges::WorkOut(size_t i, SRange& range, std::string* pLines, uint64_t& ullLines,
                                          CPathCacheImageChecksum& checksum)
{
    static const std::string kNoBound;
    const std::string& strFrom = i == 0 ? kNoBound : m_bounds[i - 1];
    const std::string& strTo = i < m_bounds.size() ? m_bounds[i] : kNoBound;
    CPathCacheRunMerger earlier(m_earlierAlone, strFrom, strTo, m_nReadBytes);
    CPathCacheRunMerger later(m_later, strFrom, strTo, m_nReadBytes);
    CPathCacheCompareSteps::Beyond beyond;
    if (!strTo.empty())
        beyond = [this, &strTo](std::string& strPath, bool& bHave) {
            CPathCacheRunMerger past(m_later, strTo, std::string(), kBeyondReadBytes);
            CPathCacheRecord record;
            bool bEnd = false;
            CZuError error = past.Next(record, bEnd);
            bHave = !error.IsError() && !bEnd;
            strPath.swap(record.path);
            return error;
        };
    CPathCacheCompareSteps walk([&earlier](CPathCacheRecord& record, bool& bEnd) { return earlier.Next(record, bEnd); },
                                [&later](CPathCacheRecord& record, bool& bEnd) { return later.Next(record, bEnd); },
                                beyond);
    range.nCount = 0;
    range.ullPaths = 0;
    while (true)
    {
        if (range.nCount == range.steps.size())
            range.steps.resize(std::max<size_t>(range.steps.size() * 2, 64));
        CPathCacheCompareSteps::SStep& step = range.steps[range.nCount];
        bool bEnd = false;
        CZuError error = walk.Next(step, bEnd);
        if (error.IsError())
            return error.Push(FXLOC);
        if (bEnd)
            return CZuError::Success();
        ++range.ullPaths;
        // Every later record is in one step (of a path only it holds or both hold), in order.
        if (pLines && step.which != CPathCacheCompareSteps::SStep::eOnly1)
        {
            CPathCacheSortedFile::AppendImageLine(step.record2, m_bImageWithInfo, *pLines, checksum);
            ++ullLines;
        }
        // Paths both hold that the reader no longer wants take no room (the slot is used again).
        if (step.which == CPathCacheCompareSteps::SStep::eBoth)
        {
            const std::atomic<bool>* pAsk = step.record1.IsFolder() ? m_pAskFoldersInBoth : m_pAskItemsInBoth;
            if (pAsk && !pAsk->load(std::memory_order_relaxed))
                continue;
        }
        ++range.nCount;
    }
}

CZuError CPathCacheCompareRanges::Next(std::vector<CPathCacheCompareSteps::SStep>*& pSteps, size_t& nCount,
                                       uint64_t& ullPaths, bool& bEnd)
{
    pSteps = nullptr;
    nCount = 0;
    ullPaths = 0;
    bEnd = false;
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_bHolding)
    {
        // The range handed out last is done with: its step list serves a later range. A range
        // that failed is answered after its steps, as a merge on one thread answers it.
        SRange& done = m_ranges[m_nNextToRead];
        m_spare.emplace_back();
        m_spare.back().swap(done.steps);
        done.nCount = 0;
        m_bHolding = false;
        if (done.error.IsError())
            return CZuError(done.error).Push(FXLOC);
        ++m_nNextToRead;
        m_changed.notify_all();
    }
    if (m_nNextToRead >= m_ranges.size())
    {
        bEnd = true;
        return CZuError::Success();
    }
    if (!m_ptrThreads)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "The ranges of the dir-change comparison were not started");
    SRange& range = m_ranges[m_nNextToRead];
    m_changed.wait(guard, [&] { return range.bReady || m_bFailed || m_bWorkersDone; });
    if (!range.bReady)
    {
        // A thread that failed (or ended early) leaves its range undone: never taken for empty.
        if (m_bFailed)
            return CZuError(m_failure).Push(FXLOC);
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "A range of the dir-change comparison was not worked out");
    }
    m_bHolding = true;
    pSteps = &range.steps;
    nCount = range.nCount;
    ullPaths = range.ullPaths;
    return CZuError::Success();
}
