/*
 * Walks an earlier image and the later index's runs in one shared path order and turns each
 * difference into a callback event on the calling thread. Compare checks its arguments, flushes
 * the later index and snapshots its runs; Run then picks ranges on several threads or a plain
 * merge. Both ways produce steps that end in Deliver, which passes each to OnlyIn1, OnlyIn2 or
 * InBoth. Earlier records that must survive go through Keep into a buffer of the later index, and
 * FlushKept empties it once the walk is over. The skip state, the path count and the two ask flags
 * carry over from step to step, so steps must be delivered in path order.
 */
#include "Platform/ScanEngine/CPathCacheImageComparison.h"

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CDirChangeUnseenMark.h"
#include "Platform/ScanEngine/CFlatFileIndexParser.h"
#include "Platform/ScanEngine/CPathCacheCompareRanges.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"
#include "Platform/ScanEngine/CPathCacheMergePipe.h"
#include "Platform/ScanEngine/CScanThreads.h"

namespace
{
const uint64_t kAbortCheckInterval = 1024;
// Threads that compare large images in ranges: the cores, at most this many.
const int kMaxRangeThreads = 8;

// Tells a callback's "not supported" from a real failure: a callback may leave an event unhandled
// with that code and the comparison goes on, while any other error stops it.
bool IsGoOn(const CZuError& error)
{
    return !error.IsError() || FXErrorUtil::IsWin32(error, FXWin32::kNotSupported);
}
} // namespace

// The data object is attached before the information is parsed, so the node has one even when
// parsing fails; m_ptrItemInfo is then not to be relied on, and callers return the error before
// they use the node.
CZuError CPathCacheImageComparison::Node(const std::shared_ptr<CFlatFileIndexParser>& ptrParser,
                                         const CPathCacheRecord& record, CPathCacheNode& node)
{
    node.GetData() = std::make_shared<CPathCacheScanData>();
    FVBasePtr ptrInfo;
    CZuError error = CPathCacheFlatFileIndex::ParseInfo(ptrParser, record.info, ptrInfo);
    node.GetData()->m_ptrItemInfo = ptrInfo;
    return error;
}

CPathCacheImageComparison::CPathCacheImageComparison(
    const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
    const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
    const std::shared_ptr<CFlatFileIndexParser>& ptrParser1, const std::shared_ptr<CFlatFileIndexParser>& ptrParser2,
    const CPathCacheSortedFilePtr& ptrImage1, const std::vector<CPathCacheSortedFilePtr>& runs2, uint64_t ullLastSeq2)
    : m_ptrIndex2(ptrIndex2),
      m_ptrCallback(ptrCallback),
      m_ptrParser1(ptrParser1),
      m_ptrParser2(ptrParser2),
      m_ptrImage1(ptrImage1),
      m_runs2(runs2),
      m_ullLastSeq2(ullLastSeq2)
{
}

CPathCacheImageComparison::~CPathCacheImageComparison() {}

// The record is added to index 2 through a buffer of its own while the comparison still runs.
// m_runs2 was copied at construction, so a record kept here does not come back as a step of this
// comparison.
CZuError CPathCacheImageComparison::Keep(const CPathCacheRecord& record, bool bHeld)
{
    // The buffer is made with the first kept record; a null m_ptrKept therefore means that nothing
    // was kept, which FlushKept relies on.
    if (!m_ptrKept)
        m_ptrKept.reset(new CPathCacheFlatFileIndexBuffer(m_ptrIndex2));
    ++(bHeld ? m_ullHeld : m_ullKept);
    if (bHeld)
        LOG(5, "Keeping the folder [%s] of the earlier image: this scan recorded what lies below it, not the folder",
            record.path.c_str());
    else
        LOG(5, "Keeping [%s] of the earlier image: this scan could not read it, or left unwalked what may lead to it",
            record.path.c_str());
    // This scan did not see the item: the next job must not take the record for what it saw.
    CPathCacheRecord kept = record;
    CDirChangeUnseenMark::AddTo(kept.info);
    return CPathCacheFlatFileIndex::AddRecordText(*m_ptrKept, kept);
}

// Must run once after the last Deliver, also when the comparison failed, as records may still wait
// in the buffer. The totals are logged whether or not the flush succeeds; the flush's own error is
// what the caller gets.
CZuError CPathCacheImageComparison::FlushKept()
{
    if (!m_ptrKept)
        return CZuError::Success();
    CZuError error = m_ptrKept->FlushBuffer();
    m_ptrKept.reset();
    if (m_ullKept)
        LOG(0, "Kept %llu records of the earlier image this scan could not read or reach",
            (unsigned long long)m_ullKept);
    if (m_ullHeld)
        LOG(1, "Kept %llu folders of the earlier image that hold what this scan recorded (folders above link targets)",
            (unsigned long long)m_ullHeld);
    return error;
}

// Handles a path that only the earlier image holds, in a fixed order: a record the later index
// wants kept, then a plain item, then a folder that still has later entries below it, and last a
// folder that is really gone. Only the last case can set bSkipSubtree; after the others, entries
// below are judged one by one.
CZuError CPathCacheImageComparison::OnlyIn1(const CPathCacheRecord& record, bool bLaterBelow, bool& bSkipSubtree)
{
    bSkipSubtree = false;
    // Asked before anything else, for folders and items alike, so that a path this scan could not
    // see is kept and never told to the callback as gone.
    if (m_ptrIndex2->KeepsEarlierRecord(record.path))
        return Keep(record, false);
    if (!record.IsFolder())
    {
        FVBasePtr ptrInfo;
        CZuError error = CPathCacheFlatFileIndex::ParseInfo(m_ptrParser1, record.info, ptrInfo);
        if (error.IsError())
            return error;
        // A "not supported" from here is passed on as it is; Deliver turns it into success.
        return m_ptrCallback->OnInIndex1(record.path, std::string(), std::string(), ptrInfo);
    }
    // A folder whose contents the later image still records (the folder above a link's target
    // that no walk of this scan read, a folder left out by a filter) has not gone: its entries
    // are compared one by one. Its record stays in the later image (marked: this scan did not see
    // the folder), so that the first job that records nothing below it names it deleted.
    if (bLaterBelow)
        return Keep(record, true);
    CPathCacheNode node;
    CZuError error = Node(m_ptrParser1, record, node);
    if (error.IsError())
        return error;
    // A callback that does not handle the event itself is still asked below whether it wants the
    // folder's entries.
    error = m_ptrCallback->OnInIndex1(record.path, node);
    if (!IsGoOn(error))
        return error;
    bool bRecurse = false;
    error = m_ptrCallback->OnInIndex1RecurseIntoDeletedFolder(record.path, node, bRecurse);
    if (!IsGoOn(error))
        return error;
    // The entries are walked only if the callback both succeeded and asked for it. With bRecurse
    // true but "not supported" returned, the subtree is skipped just as with bRecurse false.
    bSkipSubtree = !(bRecurse && !error.IsError());
    return CZuError::Success();
}

CZuError CPathCacheImageComparison::OnlyIn2(const CPathCacheRecord& record)
{
    if (record.IsFolder())
    {
        CPathCacheNode node;
        CZuError error = Node(m_ptrParser2, record, node);
        if (error.IsError())
            return error;
        return m_ptrCallback->OnInIndex2(record.path, node);
    }
    FVBasePtr ptrInfo;
    CZuError error = CPathCacheFlatFileIndex::ParseInfo(m_ptrParser2, record.info, ptrInfo);
    if (error.IsError())
        return error;
    return m_ptrCallback->OnInIndex2(record.path, std::string(), std::string(), ptrInfo);
}

// The record's kind in the earlier image picks the branch for both records, and each branch has
// its own flag, so a callback may decline folders and still be told of other items.
CZuError CPathCacheImageComparison::InBoth(const CPathCacheRecord& record1, const CPathCacheRecord& record2)
{
    if (record1.IsFolder())
    {
        // This test has to come before the parsing: once the flag is off, the ranges' threads may
        // leave the information out of the records. The flag is cleared on this same thread, so a
        // step made without information is not parsed here.
        if (!m_bAskFoldersInBoth.load(std::memory_order_relaxed))
            return CZuError::Success();
        CPathCacheNode node1;
        CPathCacheNode node2;
        CZuError error = Node(m_ptrParser1, record1, node1);
        if (!error.IsError())
            error = Node(m_ptrParser2, record2, node2);
        if (error.IsError())
            return error;
        error = m_ptrCallback->OnInBothIndexes(record1.path, node1, node2);
        // The first "not supported" switches the question off for the rest of the comparison.
        // Relaxed order is enough, since the flag publishes no other data.
        if (FXErrorUtil::IsWin32(error, FXWin32::kNotSupported))
            m_bAskFoldersInBoth.store(false, std::memory_order_relaxed);
        return error;
    }
    if (!m_bAskItemsInBoth.load(std::memory_order_relaxed))
        return CZuError::Success();
    FVBasePtr ptrInfo1;
    FVBasePtr ptrInfo2;
    CZuError error = CPathCacheFlatFileIndex::ParseInfo(m_ptrParser1, record1.info, ptrInfo1);
    if (!error.IsError())
        error = CPathCacheFlatFileIndex::ParseInfo(m_ptrParser2, record2.info, ptrInfo2);
    if (error.IsError())
        return error;
    error = m_ptrCallback->OnInBothIndexes(record1.path, std::string(), std::string(), ptrInfo1, ptrInfo2);
    if (FXErrorUtil::IsWin32(error, FXWin32::kNotSupported))
        m_bAskItemsInBoth.store(false, std::memory_order_relaxed);
    return error;
}

// Skipping is tracked here and not in OnlyIn1, because it spans steps. Steps of the other two
// kinds neither test nor end it; only the next path found in the earlier image alone does.
CZuError CPathCacheImageComparison::Deliver(SStep& step)
{
    CZuError error;
    switch (step.which)
    {
    case SStep::eOnly1:
    {
        // The entries of a gone folder the callback did not recurse into follow it without a gap.
        if (m_bSkipping)
        {
            // Example: after "/a" was skipped, "/a/b" and "/a/b/c" are dropped here without
            // reaching OnlyIn1; "/d" is not below "/a", so it ends the skipping and is handled as
            // usual.
            if (CPathCacheRecord::IsBelow(step.record1.path, m_strSkipped))
                return CZuError::Success();
            m_bSkipping = false;
        }
        bool bSkip = false;
        error = OnlyIn1(step.record1, step.bLaterBelow, bSkip);
        if (IsGoOn(error) && bSkip)
        {
            m_bSkipping = true;
            m_strSkipped = step.record1.path;
        }
        break;
    }
    case SStep::eOnly2:
        error = OnlyIn2(step.record2);
        break;
    case SStep::eBoth:
        error = InBoth(step.record1, step.record2);
        break;
    }
    // From here on an error means stop: callers need not know about "not supported".
    return IsGoOn(error) ? CZuError::Success() : error;
}

bool CPathCacheImageComparison::Aborted(uint64_t ullPaths)
{
    const uint64_t ullBefore = m_ullPaths;
    m_ullPaths += ullPaths;
    // Comparing the quotients finds a multiple of the interval that was crossed, even when a batch
    // jumps over it: from 1000, a batch of 100 gives 0 and 1, so the callback is asked; from 1100
    // another 100 gives 1 and 1, so it is not. A batch that crosses several multiples asks once.
    return ullBefore / kAbortCheckInterval != m_ullPaths / kAbortCheckInterval && m_ptrCallback->IsAborted();
}

CZuError CPathCacheImageComparison::RunOnOneThread()
{
    // Both images are read (the earlier one's lines decoded, the runs merged) on threads of
    // their own while this one compares.
    CPathCacheMergePipe records1(std::vector<CPathCacheSortedFilePtr>{m_ptrImage1});
    // Both pipes are declared before the walk, whose functions hold references to them, so they
    // outlive it.
    CPathCacheMergePipe records2(m_runs2);
    CPathCacheCompareSteps walk(
        [&records1](CPathCacheRecord& record, bool& bEnd) { return records1.NextRecord(record, bEnd); },
        [&records2](CPathCacheRecord& record, bool& bEnd) { return records2.NextRecord(record, bEnd); });
    SStep step;
    while (true)
    {
        bool bEnd = false;
        CZuError error = walk.Next(step, bEnd);
        if (error.IsError() || bEnd)
            return error;
        // The path is counted before it is delivered, so a stop asked for here leaves this step
        // untold.
        if (Aborted(1))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "The dir-change comparison was stopped");
        error = Deliver(step);
        if (error.IsError())
            return error;
    }
}

CZuError CPathCacheImageComparison::RunInRanges(CPathCacheCompareRanges& ranges)
{
    while (true)
    {
        std::vector<SStep>* pSteps = nullptr;
        size_t nCount = 0;
        uint64_t ullPaths = 0;
        bool bEnd = false;
        CZuError error = ranges.Next(pSteps, nCount, ullPaths, bEnd);
        if (error.IsError() || bEnd)
            return error;
        // The batch is counted by its paths, which ranges report apart from the number of steps,
        // and a stop drops the whole batch before any of its steps is delivered.
        if (Aborted(ullPaths))
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "The dir-change comparison was stopped");
        for (size_t i = 0; i < nCount; ++i)
        {
            error = Deliver((*pSteps)[i]);
            if (error.IsError())
                return error;
        }
    }
}

// Success with bStarted false tells Run to compare the other way. Once bStarted is true the
// callback may have heard events, so a later error must end the comparison and not lead to a
// second pass.
CZuError CPathCacheImageComparison::CompareInRanges(int nThreads, size_t nRanges, bool& bStarted)
{
    bool bWithInfo = false;
    int64_t llJobId = 0;
    std::string strOwner;
    m_ptrIndex2->GetImageForm(bWithInfo, llJobId, strOwner);
    // The writer outlives the ranges: their threads write into it until they are stopped.
    std::unique_ptr<CAtomicFileWriter> ptrImage = m_ptrIndex2->OpenImageAhead(m_ullLastSeq2);
    // The ranges get the addresses of the ask flags, so that their threads notice when InBoth
    // clears one.
    CPathCacheCompareRanges ranges(m_ptrImage1, m_runs2, nThreads, &m_bAskFoldersInBoth, &m_bAskItemsInBoth, nRanges);
    if (ptrImage)
        ranges.WriteImage(*ptrImage, bWithInfo);
    bStarted = ranges.Start();
    if (!bStarted)
        return CZuError::Success();
    CZuError error = RunInRanges(ranges);
    // After a failed or stopped comparison the image is neither finished nor handed over; it is
    // let go of with ptrImage.
    if (error.IsError() || !ptrImage)
        return error;
    uint64_t ullRecords = 0;
    // A failure to write the image does not fail the comparison, whose events have all been
    // delivered by now: it is logged and the index does not get the image.
    CZuError written = ranges.FinishImage(llJobId, strOwner, ullRecords);
    // The image is then written by Close (or ahead, by the job's next step).
    if (written.IsError())
        LOG(1, "The dir-change image written with the comparison is not used: %s", written.AsString().c_str());
    else
        m_ptrIndex2->TakeImageAhead(std::move(ptrImage), m_ullLastSeq2, ullRecords);
    return CZuError::Success();
}

// Example with nThreads 4: nRanges 6 forces ranges even for small images, while nRanges 0 leaves
// the choice to Suits. With nThreads 0 Suits decides, whatever nRanges says.
CZuError CPathCacheImageComparison::Run(int nThreads, size_t nRanges)
{
    bool bRanges = false;
    if (nThreads == 0)
    {
        nThreads = CScanThreads::CoreThreads(kMaxRangeThreads);
        bRanges = CPathCacheCompareRanges::Suits(m_ptrImage1, m_runs2);
    }
    else
        bRanges = nThreads > 1 && (nRanges > 0 || CPathCacheCompareRanges::Suits(m_ptrImage1, m_runs2));
    // The core count may come out as 1, and then ranges are not used even for images that suit
    // them.
    bRanges = bRanges && nThreads > 1;
    CZuError error;
    bool bDone = false;
    if (bRanges)
        error = CompareInRanges(nThreads, nRanges, bDone);
    // Without threads nothing was read yet: the comparison runs on the merge threads instead,
    // while the index writes its image on its own.
    if (!bDone)
    {
        m_ptrIndex2->PrepareClose();
        error = RunOnOneThread();
    }
    // Flushed even after an error, so that records already kept reach the index. The comparison's
    // error takes precedence; a flush error is returned only when there is no other.
    CZuError flushed = FlushKept();
    if (!error.IsError())
        error = flushed;
    return error;
}

CZuError CPathCacheImageComparison::Compare(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex1,
                                            const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                                            const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                                            const std::shared_ptr<CFlatFileIndexParser>& ptrParser1,
                                            const std::shared_ptr<CFlatFileIndexParser>& ptrParser2, int nThreads,
                                            size_t nRanges)
{
    if (!ptrIndex1 || !ptrIndex2 || !ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "A comparison needs two indexes and a callback");
    CPathCacheSortedFilePtr ptrImage1 = ptrIndex1->GetPreviousImage();
    if (!ptrImage1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No earlier dir-change image to compare [%s] with",
                                       ptrIndex2->GetCurrentBackingFilePath().c_str());
    if (ptrIndex2->IsClosed())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "The dir-change index of [%s] is closed",
                                       ptrIndex2->GetCurrentBackingFilePath().c_str());
    // The sequence number first: every record numbered up to it is in a run once the buffers
    // are flushed.
    const uint64_t ullLastSeq2 = ptrIndex2->GetLastSequence();
    // In the other order, a record numbered 11 that is added between a flush and the reading of
    // the number would count as covered although no run holds it.
    CZuError error = ptrIndex2->FlushBuffers();
    if (error.IsError())
        return error.Push(FXLOC);
    LOG(3, "Comparing dir-change image [%s] with [%s]", ptrIndex1->GetPreviousBackingFilePath().c_str(),
        ptrIndex2->GetCurrentBackingFilePath().c_str());
    // A parser left null is replaced by the one its index uses for that image. The runs are
    // snapshotted only now, after the flush, and may hold records numbered above ullLastSeq2, but
    // lack none up to it.
    CPathCacheImageComparison comparison(ptrIndex2, ptrCallback, ptrParser1 ? ptrParser1 : ptrIndex1->GetPreviousParser(),
                                         ptrParser2 ? ptrParser2 : ptrIndex2->GetCurrentParser(), ptrImage1,
                                         ptrIndex2->SnapshotRuns(), ullLastSeq2);
    error = comparison.Run(nThreads, nRanges);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
