/*
 * Keeps a merge one batch ahead of its reader by passing two batches back and forth. Produce fills
 * them in turn on the background thread and Next hands them out in the same alternation, so the
 * records keep the merge's order. bFull, changed under m_lock, says whose a batch is: the
 * producer's while false, the reader's while true, so each side works on its own batch without the
 * lock. Every call of Next first gives back the batch of the call before.
 */
#include "Platform/ScanEngine/CPathCacheMergePipe.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CPathCacheMergePipe::CPathCacheMergePipe(const std::vector<CPathCacheSortedFilePtr>& runs)
    : m_merger(runs, {}, {}, kReadBytes), m_nTake(0), m_nHeld(2), m_bStop(false), m_bProducerDone(false)
{
    // Started in the body, when the members Produce uses are all initialised. A null m_ptrThread
    // is what makes Next do the merging itself.
    m_ptrThread.reset(new CScanThreads::CBackground([this]() { Produce(); }));
    if (!m_ptrThread->IsStarted())
        m_ptrThread.reset();
}

CPathCacheMergePipe::~CPathCacheMergePipe()
{
    {
        // Without the lock, Produce could test m_bStop just before it is set, miss the
        // notification and wait for ever, and Join with it. A batch being filled is finished
        // first, since m_bStop is looked at only between batches.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
    }
    m_changed.notify_all();
    // A failed merge reaches the reader through Next (the batch's error, or the merge ending
    // early); a reader that stopped before the end needs nothing more of it.
    if (m_ptrThread)
        FXErrorUtil::Ignore(m_ptrThread->Join(), FXLOC, "the reader was told of the merge's failure by Next");
}

void CPathCacheMergePipe::Fill(SBatch& batch)
{
    if (batch.records.size() < kBatchRecords)
        batch.records.resize(kBatchRecords);
    batch.nCount = 0;
    batch.bEnd = false;
    batch.error = CZuError::Success();
    // 10000 records come out as batches of 4096, 4096 and 1808, the last with bEnd; 8192 give two
    // full batches and then an empty one with bEnd.
    while (batch.nCount < kBatchRecords)
    {
        bool bEnd = false;
        CZuError error = m_merger.Next(batch.records[batch.nCount], bEnd);
        if (error.IsError())
        {
            batch.error = error.Push(FXLOC);
            return;
        }
        if (bEnd)
        {
            batch.bEnd = true;
            return;
        }
        ++batch.nCount;
    }
}

void CPathCacheMergePipe::Produce()
{
    // However this thread ends (an exception included), the reader is told.
    struct SDone
    {
        CPathCacheMergePipe& pipe;
        ~SDone()
        {
            {
                std::lock_guard<std::mutex> guard(pipe.m_lock);
                pipe.m_bProducerDone = true;
            }
            pipe.m_changed.notify_all();
        }
    } done{*this};
    for (size_t nFill = 0;; nFill ^= 1)
    {
        SBatch& batch = m_batches[nFill];
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_changed.wait(guard, [&] { return m_bStop || !batch.bFull; });
            if (m_bStop)
                return;
        }
        Fill(batch);
        const bool bLast = batch.bEnd || batch.error.IsError();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            batch.bFull = true;
        }
        m_changed.notify_all();
        if (bLast)
            return;
    }
}

CZuError CPathCacheMergePipe::Next(std::vector<CPathCacheRecord>*& pRecords, size_t& nCount, bool& bEnd)
{
    pRecords = nullptr;
    nCount = 0;
    bEnd = false;
    if (!m_ptrThread)
    {
        // No thread: merged here, one batch at a time.
        SBatch& batch = m_batches[0];
        Fill(batch);
        pRecords = &batch.records;
        nCount = batch.nCount;
        bEnd = batch.bEnd;
        return batch.error;
    }
    // The batch handed out by the last call is free again for the merging thread.
    if (m_nHeld < 2)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_batches[m_nHeld].bFull = false;
        }
        m_changed.notify_all();
        m_nHeld = 2;
    }
    SBatch& batch = m_batches[m_nTake];
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // bFull is tested first after the wait, so a batch filled before the producer ended is
        // still handed out. After the batch with bEnd or an error no other is filled, and a
        // further call gets the error below.
        m_changed.wait(guard, [&] { return batch.bFull || m_bProducerDone; });
        if (!batch.bFull)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "The merge of the dir-change runs ended early");
    }
    m_nHeld = m_nTake;
    m_nTake ^= 1;
    pRecords = &batch.records;
    nCount = batch.nCount;
    bEnd = batch.bEnd;
    return batch.error;
}

CZuError CPathCacheMergePipe::NextRecord(CPathCacheRecord& record, bool& bEnd)
{
    bEnd = false;
    while (m_nPos == m_nRecords)
    {
        // The records of a batch come before its end or its error.
        if (m_afterBatch.IsError())
            return m_afterBatch;
        if (m_bLastBatch)
        {
            bEnd = true;
            return CZuError::Success();
        }
        m_nPos = 0;
        m_nRecords = 0;
        m_afterBatch = Next(m_pRecords, m_nRecords, m_bLastBatch);
        if (m_afterBatch.IsError())
            m_afterBatch.Push(FXLOC);
    }
    std::swap(record, (*m_pRecords)[m_nPos++]);
    return CZuError::Success();
}
