/*
 * Puts the ranges' lines into the image in range order, whatever order the formatting threads
 * finish in. A thread asks WaitForTurn, formats into a string from TakeBuffer and hands it to
 * Done, which parks it or writes it with the ready ranges that follow. State is shared under
 * m_lock, which is released only around the file write, and m_bWriting keeps that to one thread at
 * a time. Finish comes last.
 */
#include "Platform/ScanEngine/CPathCacheOrderedImageOutput.h"

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"

CPathCacheOrderedImageOutput::CPathCacheOrderedImageOutput(CAtomicFileWriter& writer, size_t nRanges, size_t nWindow)
    : m_writer(writer), m_ranges(nRanges), m_nWindow(nWindow)
{
}

bool CPathCacheOrderedImageOutput::WaitForTurn(size_t i)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // With a window of 4 and range 3 next to be written, ranges up to 6 may start. The window must
    // be at least 1, or even the next range would wait for ever.
    m_changed.wait(lock, [&] { return m_bFailed || i < m_nNextToWrite + m_nWindow; });
    return !m_bFailed;
}

std::string CPathCacheOrderedImageOutput::TakeBuffer()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_spare.empty())
        return std::string();
    std::string buffer = std::move(m_spare.back());
    m_spare.pop_back();
    return buffer;
}

void CPathCacheOrderedImageOutput::Done(size_t i, std::string&& lines, uint64_t ullRecords,
                                        const CPathCacheImageChecksum& checksum)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_bFailed || i >= m_ranges.size())
        return;
    // The sum does not depend on the order: each range's is added as it is done.
    m_checksum.Add(checksum);
    m_ranges[i].lines = std::move(lines);
    m_ranges[i].ullRecords = ullRecords;
    m_ranges[i].bReady = true;
    // The writing thread tests bReady again under the lock after each write, so a range parked
    // here meanwhile is not missed. If ranges 2 and 1 are done before 0, both are parked, and the
    // thread that brings 0 writes all three.
    if (m_bWriting)
        return;
    m_bWriting = true;
    while (!m_bFailed && m_nNextToWrite < m_ranges.size() && m_ranges[m_nNextToWrite].bReady)
    {
        SRange& range = m_ranges[m_nNextToWrite];
        std::string text = std::move(range.lines);
        range.lines = std::string();
        // The text was moved to a local string, so FailLocked may clear the ranges while it is
        // being written.
        lock.unlock();
        CZuError error = m_writer.Write(text);
        if (!error.IsError())
            m_writer.StartWriteback(uint64_t(1) << 20);
        lock.lock();
        if (error.IsError())
            FailLocked(error);
        else if (m_nNextToWrite + 1 < m_ranges.size())
        {
            text.clear();
            m_spare.push_back(std::move(text));
        }
        else
            std::vector<std::string>().swap(m_spare);  // the last range: no lines are formatted any more
        m_ullRecords += range.ullRecords;
        ++m_nNextToWrite;
        m_changed.notify_all();
    }
    m_bWriting = false;
}

void CPathCacheOrderedImageOutput::FailLocked(const CZuError& error)
{
    if (!m_bFailed)
        m_error = error;
    m_bFailed = true;
    // The lines waiting for their turn are never written.
    for (SRange& range : m_ranges)
        range.lines = std::string();
    m_spare.clear();
    // Wakes the threads in WaitForTurn, which then return false instead of waiting for a range
    // that will not be written.
    m_changed.notify_all();
}

void CPathCacheOrderedImageOutput::Fail(const CZuError& error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    FailLocked(error);
}

CZuError CPathCacheOrderedImageOutput::Finish(int64_t llJobId, const std::string& strOwner, uint64_t& ullRecords)
{
    CPathCacheImageChecksum checksum;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ullRecords = m_ullRecords;
        checksum = m_checksum;
        if (m_bFailed)
            return m_error;
        if (m_nNextToWrite != m_ranges.size())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError, "A range of the dir-change image was not written");
    }
    CZuError error = m_writer.Write(CPathCacheSortedFile::ClosingLine(ullRecords, llJobId, checksum, strOwner));
    if (error.IsError())
        return error.Push(FXLOC);
    m_writer.StartWriteback(uint64_t(1) << 20);
    return CZuError::Success();
}
