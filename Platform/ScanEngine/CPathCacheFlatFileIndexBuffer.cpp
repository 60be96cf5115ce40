#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
// A record the loader of the image would refuse is refused here, before anything of it is
// written (CPathCacheRecord::PathProblem): a path holding a zero byte would sort and compare as
// another path, and one that is not absolute and canonical ("//", "/./", a "/" at the end) makes
// the whole image unreadable for the next job. The walker never makes either; a content list could.
CZuError PathError(const FXCodeLocation& location, const std::string& strPath)
{
    const char* pszWhy = CPathCacheRecord::PathProblem(strPath);
    if (!pszWhy)
        return CZuError::Success();
    return FXErrorUtil::ErrorWin32(location, FXWin32::kInvalidParameter, "A dir-change record cannot be written for [%s]: %s",
                                   escapeFileName(strPath).c_str(), pszWhy);
}
// Room beyond the byte limit for the record that reaches it.
const size_t kRecordRoom = 8192;
} // namespace

CPathCacheFlatFileIndexBuffer::CPathCacheFlatFileIndexBuffer(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex,
                                                             size_t maxRecords, size_t maxBytes)
    : m_ptrIndex(ptrIndex), m_bytes(0), m_ullFormatterVersion(0), m_maxRecords(maxRecords), m_maxBytes(maxBytes)
{
    if (m_ptrIndex)
        m_ptrIndex->RegisterBuffer(this);
}

CPathCacheFlatFileIndexBuffer::~CPathCacheFlatFileIndexBuffer()
{
    if (!m_ptrIndex)
        return;
    // Out of the index's list first: a flush the index runs over its buffers then no longer
    // reaches this one.
    m_ptrIndex->UnregisterBuffer(this);
    CZuError error = FlushBuffer();
    if (error.IsError())
        LOG(-1, "Dir-change records of [%s] were lost: %s", m_ptrIndex->GetCurrentBackingFilePath().c_str(),
            error.AsString().c_str());
}

std::string CPathCacheFlatFileIndexBuffer::GetCurrentBackingFilePath() const
{
    return m_ptrIndex ? m_ptrIndex->GetCurrentBackingFilePath() : std::string();
}

CZuError CPathCacheFlatFileIndexBuffer::AddFile(const std::string& strPath, const FXCodeLocation& location,
                                                const char* pszCaller, const FVBasePtr& ptrInfo)
{
    return Add(CPathCacheRecord::kItem, strPath, location, pszCaller, ptrInfo);
}

CZuError CPathCacheFlatFileIndexBuffer::AddFolder(const std::string& strPath, const FXCodeLocation& location,
                                                  const char* pszCaller, const FVBasePtr& ptrInfo)
{
    return Add(CPathCacheRecord::kFolder, strPath, location, pszCaller, ptrInfo);
}

CZuError CPathCacheFlatFileIndexBuffer::Add(char kind, const std::string& strPath, const FXCodeLocation& location,
                                            const char* pszCaller, const FVBasePtr& ptrInfo)
{
    const char* pszName = pszCaller ? pszCaller : "";
    if (!m_ptrIndex)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "No dir-change index").Push(location, "%s", pszName);
    if (strPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "A dir-change record needs a path").Push(location, "%s", pszName);
    CZuError error = PathError(FXLOC, strPath);
    if (error.IsError())
        return error.Push(location, "%s", pszName);
    bool bFull = false;
    {
        // Formatted under the buffer's lock: the formatter kept here is read without the index's
        // settings lock, and a buffer is mostly one thread's.
        std::lock_guard<std::mutex> guard(m_lock);
        const uint64_t ullVersion = m_ptrIndex->GetRecordFormatterVersion();
        if (ullVersion != m_ullFormatterVersion)
        {
            m_ptrFormatter = m_ptrIndex->GetRecordFormatter();
            m_ullFormatterVersion = ullVersion;
        }
        std::string strInfo;
        error = CPathCacheFlatFileIndex::FormatInfo(m_ptrFormatter.get(), ptrInfo, strInfo);
        if (!error.IsError())
            AddLocked(kind, strPath, strInfo, bFull);
    }
    if (!error.IsError() && bFull)
        error = FlushBuffer();
    // A caller that names the item itself gives no name: its frame only.
    if (error.IsError() && !pszCaller)
        return error.Push(location);
    if (error.IsError())
        return error.Push(location, "%s: [%s]", pszName, strPath.c_str());
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndexBuffer::AddText(char kind, const std::string& strPath, const std::string& strInfo)
{
    if (!m_ptrIndex)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "No dir-change index");
    CZuError error = PathError(FXLOC, strPath);
    if (error.IsError())
        return error;
    bool bFull = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        AddLocked(kind, strPath, strInfo, bFull);
    }
    if (bFull)
    {
        error = FlushBuffer();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

void CPathCacheFlatFileIndexBuffer::AddLocked(char kind, const std::string& strPath, std::string_view info, bool& bFull)
{
    // The memory the last flush gave back is taken again, already touched.
    if (m_offsets.capacity() == 0)
    {
        if (m_spareOffsets.capacity() != 0)
        {
            m_offsets.swap(m_spareOffsets);
            m_records.swap(m_spareRecords);
        }
        else
        {
            // Room for a full buffer at once: the bytes are never copied by the string's growth
            // (a record's bytes stay below what the byte limit counts for it).
            m_offsets.reserve(std::min<size_t>(m_maxRecords, kMaxRecords));
            m_records.reserve(std::min<size_t>(m_maxBytes, kMaxBytes) + kRecordRoom);
        }
    }
    m_offsets.push_back(m_records.size());
    CPathCacheRecord::AppendRunRecord(m_records, m_ptrIndex->NextSequence(), kind, strPath, info);
    m_bytes += strPath.size() + info.size() + sizeof(CPathCacheRecord);
    bFull = m_offsets.size() >= m_maxRecords || m_bytes >= m_maxBytes;
}

std::string_view CPathCacheFlatFileIndexBuffer::BodyAt(size_t offset) const
{
    const char* pRecord = m_records.data() + offset;
    return std::string_view(pRecord + CPathCacheRecord::kRunSizeBytes,
                            CPathCacheRecord::RunRecordSize(pRecord) - CPathCacheRecord::kRunSizeBytes);
}

CZuError CPathCacheFlatFileIndexBuffer::FlushBuffer()
{
    CZuError error = FlushBufferWithoutMerge();
    if (error.IsError())
        return error.Push(FXLOC);
    // Outside the flush lock: this buffer's writers and look-ups go on while runs are merged.
    error = m_ptrIndex->MergeRunsWhenDue();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndexBuffer::FlushBufferWithoutMerge()
{
    if (!m_ptrIndex)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "No dir-change index");
    CZuError error;
    {
        std::lock_guard<std::mutex> flushing(m_flushLock);
        std::string records;
        std::vector<size_t> offsets;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_offsets.empty())
                return CZuError::Success();
            records.swap(m_records);
            offsets.swap(m_offsets);
            m_bytes = 0;
        }
        // Sorted and written while writers go on adding: look-ups wait for the flush lock, so
        // they never miss records that are neither here nor in a run yet.
        CPathCacheFlatFileIndex::SortRunRecords(records, offsets);
        error = m_ptrIndex->AddRun(records, offsets);
        if (error.IsError())
        {
            // Kept for a later flush, before the records added meanwhile: the records stay
            // visible and nothing is lost silently.
            std::lock_guard<std::mutex> guard(m_lock);
            const size_t base = records.size();
            records.append(m_records);
            for (size_t offset : m_offsets)
                offsets.push_back(base + offset);
            records.swap(m_records);
            offsets.swap(m_offsets);
            return error.Push(FXLOC);
        }
        records.clear();
        offsets.clear();
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_spareOffsets.capacity() == 0)
        {
            m_spareOffsets.swap(offsets);
            m_spareRecords.swap(records);
        }
    }
    return CZuError::Success();
}

bool CPathCacheFlatFileIndexBuffer::Find(std::string_view path, CPathCacheRecord& record) const
{
    std::lock_guard<std::mutex> flushing(m_flushLock);
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_offsets.rbegin(); it != m_offsets.rend(); ++it)
    {
        // The buffer wrote every record itself.
        if (CPathCacheRecord::RunRecordPathOf(m_records.data() + *it) == path)
            return record.ParseRunRecord(BodyAt(*it));
    }
    return false;
}
