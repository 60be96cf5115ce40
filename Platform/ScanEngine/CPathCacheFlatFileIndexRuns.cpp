// CPathCacheFlatFileIndex: the sorted runs of the current image, their merges and the backing
// file written at Close.
#include <algorithm>
#include <map>

#include "Base/CAtomicFileWriter.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheRunMerger.h"

namespace
{
// Runs of one level are merged into one run of the next level once this many are there, so a
// look-up reads few runs and every record is rewritten about log8(records / buffer) times.
const size_t kMergeWidth = 8;
const size_t kWriteChunk = size_t(256) << 10;
// Records of an image out of order that are sorted in memory at a time.
const size_t kSortChunkRecords = 65536;
} // namespace

void CPathCacheFlatFileIndex::RegisterBuffer(CPathCacheFlatFileIndexBuffer* pBuffer)
{
    std::lock_guard<std::mutex> guard(m_buffersLock);
    m_buffers.push_back(pBuffer);
}

void CPathCacheFlatFileIndex::UnregisterBuffer(CPathCacheFlatFileIndexBuffer* pBuffer)
{
    std::lock_guard<std::mutex> guard(m_buffersLock);
    m_buffers.erase(std::remove(m_buffers.begin(), m_buffers.end(), pBuffer), m_buffers.end());
}

std::vector<CPathCacheSortedFilePtr> CPathCacheFlatFileIndex::SnapshotRuns() const
{
    std::lock_guard<std::mutex> guard(m_runsLock);
    return m_runs;
}

size_t CPathCacheFlatFileIndex::GetRunCount() const
{
    std::lock_guard<std::mutex> guard(m_runsLock);
    return m_runs.size();
}

bool CPathCacheFlatFileIndex::IsClosed() const
{
    std::lock_guard<std::mutex> guard(m_runsLock);
    return m_bClosed;
}

void CPathCacheFlatFileIndex::SortUnique(std::vector<CPathCacheRecord>& records)
{
    std::sort(records.begin(), records.end(), [](const CPathCacheRecord& a, const CPathCacheRecord& b) {
        const int cmp = CPathCacheRecord::ComparePaths(a.path, b.path);
        return cmp != 0 ? cmp < 0 : a.seq < b.seq;
    });
    // Of equal paths the last one (the latest write) stays.
    size_t out = 0;
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (i + 1 < records.size() && records[i + 1].path == records[i].path)
            continue;
        if (out != i)
            records[out] = std::move(records[i]);
        ++out;
    }
    records.resize(out);
}

CZuError CPathCacheFlatFileIndex::WriteRun(const std::string& strFolder, const std::vector<CPathCacheRecord>& records,
                                           CPathCacheSortedFilePtr& ptrRun)
{
    CPathCacheSortedFile::CWriter writer;
    CZuError error = writer.Open(strFolder, true);
    for (size_t i = 0; !error.IsError() && i < records.size(); ++i)
        error = writer.Add(records[i]);
    if (!error.IsError())
        error = writer.Finish(ptrRun);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::MergeRuns(const std::string& strFolder, const std::vector<CPathCacheSortedFilePtr>& runs,
                                            CPathCacheSortedFilePtr& ptrRun)
{
    CPathCacheSortedFile::CWriter writer;
    CZuError error = writer.Open(strFolder, true);
    CPathCacheRunMerger merger(runs);
    CPathCacheRecord record;
    while (!error.IsError())
    {
        bool bEnd = false;
        error = merger.Next(record, bEnd);
        if (error.IsError() || bEnd)
            break;
        error = writer.Add(record);
    }
    if (!error.IsError())
        error = writer.Finish(ptrRun);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::AddRun(const std::vector<CPathCacheRecord>& records)
{
    if (records.empty())
        return CZuError::Success();
    if (IsClosed())
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "The dir-change index of [%s] is closed",
                                       GetCurrentBackingFilePath().c_str());
    CPathCacheSortedFilePtr ptrRun;
    CZuError error = WriteRun(GetRunFolder(), records, ptrRun);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot write dir-change records for [%s]", GetCurrentBackingFilePath().c_str());
    {
        std::lock_guard<std::mutex> guard(m_runsLock);
        if (m_bClosed)
            return FXErrorUtil::ErrorWin32(FXLOC, 6, "The dir-change index of [%s] is closed",
                                           GetCurrentBackingFilePath().c_str());
        m_runs.push_back(ptrRun);
    }
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::MergeRunsWhenDue()
{
    // One merge at a time; a thread that finds one going leaves its new run to that merge's
    // next round or to a later flush.
    std::unique_lock<std::mutex> merging(m_mergeLock, std::try_to_lock);
    if (!merging.owns_lock())
        return CZuError::Success();
    while (true)
    {
        std::vector<CPathCacheSortedFilePtr> chosen;
        int nLevel = 0;
        {
            std::lock_guard<std::mutex> guard(m_runsLock);
            std::map<int, std::vector<CPathCacheSortedFilePtr>> byLevel;
            for (const CPathCacheSortedFilePtr& ptrRun : m_runs)
                byLevel[ptrRun->GetLevel()].push_back(ptrRun);
            for (auto& level : byLevel)
            {
                if (level.second.size() >= kMergeWidth)
                {
                    nLevel = level.first;
                    chosen.assign(level.second.begin(), level.second.begin() + kMergeWidth);
                    break;
                }
            }
        }
        if (chosen.empty())
            return CZuError::Success();
        CPathCacheSortedFilePtr ptrMerged;
        CZuError error = MergeRuns(GetRunFolder(), chosen, ptrMerged);
        if (error.IsError())
            return error.Push(FXLOC, "Cannot merge dir-change runs for [%s]", GetCurrentBackingFilePath().c_str());
        ptrMerged->SetLevel(nLevel + 1);
        std::lock_guard<std::mutex> guard(m_runsLock);
        // Look-ups see either the chosen runs or the merged one, never both or neither.
        for (const CPathCacheSortedFilePtr& ptrRun : chosen)
            m_runs.erase(std::remove(m_runs.begin(), m_runs.end(), ptrRun), m_runs.end());
        m_runs.push_back(ptrMerged);
    }
}

CZuError CPathCacheFlatFileIndex::FlushBuffers()
{
    std::lock_guard<std::mutex> guard(m_buffersLock);
    for (CPathCacheFlatFileIndexBuffer* pBuffer : m_buffers)
    {
        CZuError error = pBuffer->FlushBuffer();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::SortImage(const CPathCacheSortedFilePtr& ptrImage, const std::string& strFolder,
                                            CPathCacheSortedFilePtr& ptrSorted)
{
    // Chunks sorted in memory become runs; the line number is the sequence number, so of a path
    // written twice the later line wins.
    std::vector<CPathCacheSortedFilePtr> runs;
    std::vector<CPathCacheRecord> chunk;
    CPathCacheSortedFile::CCursor cursor(ptrImage);
    bool bEnd = false;
    while (!bEnd)
    {
        CPathCacheRecord record;
        CZuError error = cursor.Next(record, bEnd);
        if (error.IsError())
            return error.Push(FXLOC);
        if (!bEnd)
        {
            record.seq = cursor.GetLineNumber();
            chunk.push_back(std::move(record));
        }
        if (chunk.size() == kSortChunkRecords || (bEnd && !chunk.empty()))
        {
            SortUnique(chunk);
            CPathCacheSortedFilePtr ptrRun;
            error = WriteRun(strFolder, chunk, ptrRun);
            if (error.IsError())
                return error.Push(FXLOC);
            runs.push_back(ptrRun);
            chunk.clear();
        }
    }
    if (runs.size() == 1)
    {
        ptrSorted = runs[0];
        return CZuError::Success();
    }
    // An empty image gives an empty run.
    CZuError error = MergeRuns(strFolder, runs, ptrSorted);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::WriteBackingFile(const std::vector<CPathCacheSortedFilePtr>& runs)
{
    const std::string strPath = GetCurrentBackingFilePath();
    if (strPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "The dir-change index has no backing file");
    bool bWithInfo = false;
    {
        std::shared_lock<std::shared_mutex> settings(m_settingsLock);
        bWithInfo = m_ptrFormatter != nullptr;
    }
    CAtomicFileWriter writer(strPath, 0640);
    CZuError error = writer.Open();
    CPathCacheRunMerger merger(runs);
    CPathCacheRecord record;
    std::string chunk;
    uint64_t ullRecords = 0;
    while (!error.IsError())
    {
        bool bEnd = false;
        error = merger.Next(record, bEnd);
        if (error.IsError())
            break;
        if (!bEnd)
        {
            if (!bWithInfo)
                record.info.clear();
            record.AppendLine(chunk, false);
            chunk.push_back('\n');
            ++ullRecords;
        }
        if (bEnd)
            chunk += CPathCacheSortedFile::ClosingLine(ullRecords);
        if (chunk.size() >= kWriteChunk || (bEnd && !chunk.empty()))
        {
            error = writer.Write(chunk);
            chunk.clear();
            writer.StartWriteback(uint64_t(1) << 20);
        }
        if (bEnd)
            break;
    }
    if (!error.IsError())
        error = writer.Commit(true);
    if (error.IsError())
    {
        writer.Abort();
        return error.Push(FXLOC, "Cannot write the dir-change file [%s]", strPath.c_str());
    }
    LOG(3, "Wrote dir-change file [%s]: %llu records", strPath.c_str(), (unsigned long long)ullRecords);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndex::Close()
{
    std::lock_guard<std::mutex> closing(m_closeLock);
    if (m_bCloseDone)
        return m_closeResult;
    CZuError error = FlushBuffers();
    if (!error.IsError())
    {
        // Waits for a merge another thread may be running.
        std::lock_guard<std::mutex> merging(m_mergeLock);
        std::vector<CPathCacheSortedFilePtr> runs;
        {
            std::lock_guard<std::mutex> guard(m_runsLock);
            m_bClosed = true;
            runs.swap(m_runs);
        }
        error = WriteBackingFile(runs);
    }
    else
    {
        std::lock_guard<std::mutex> guard(m_runsLock);
        m_bClosed = true;
        m_runs.clear();
    }
    m_bCloseDone = true;
    UnregisterOpen();
    m_closeResult = error.IsError() ? error.Push(FXLOC) : error;
    return m_closeResult;
}
