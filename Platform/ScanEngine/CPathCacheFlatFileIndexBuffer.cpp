#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"

#include <algorithm>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"

CPathCacheFlatFileIndexBuffer::CPathCacheFlatFileIndexBuffer(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex)
    : m_ptrIndex(ptrIndex), m_bytes(0)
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
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "No dir-change index").Push(location, "%s", pszName);
    if (strPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, 87, "A dir-change record needs a path").Push(location, "%s", pszName);
    std::string strInfo;
    CZuError error = m_ptrIndex->FormatInfo(ptrInfo, strInfo);
    if (!error.IsError())
        error = AddText(kind, strPath, strInfo);
    if (error.IsError())
        return error.Push(location, "%s: [%s]", pszName, strPath.c_str());
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndexBuffer::AddText(char kind, const std::string& strPath, const std::string& strInfo)
{
    if (!m_ptrIndex)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "No dir-change index");
    CPathCacheRecord record;
    record.kind = kind;
    record.path = strPath;
    record.info = strInfo;
    bool bFull = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        record.seq = m_ptrIndex->NextSequence();
        m_bytes += record.path.size() + record.info.size() + sizeof(CPathCacheRecord);
        m_records.push_back(std::move(record));
        bFull = m_records.size() >= kMaxRecords || m_bytes >= kMaxBytes;
    }
    if (bFull)
    {
        CZuError error = FlushBuffer();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CPathCacheFlatFileIndexBuffer::FlushBuffer()
{
    if (!m_ptrIndex)
        return FXErrorUtil::ErrorWin32(FXLOC, 6, "No dir-change index");
    CZuError error;
    {
        std::lock_guard<std::mutex> flushing(m_flushLock);
        std::vector<CPathCacheRecord> records;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_records.empty())
                return CZuError::Success();
            records.swap(m_records);
            m_bytes = 0;
        }
        // Sorted and written while writers go on adding: look-ups wait for the flush lock, so
        // they never miss records that are neither here nor in a run yet.
        CPathCacheFlatFileIndex::SortUnique(records);
        error = m_ptrIndex->AddRun(records);
        if (error.IsError())
        {
            // Kept for a later flush: the records stay visible and nothing is lost silently.
            std::lock_guard<std::mutex> guard(m_lock);
            m_records.insert(m_records.begin(), std::make_move_iterator(records.begin()),
                             std::make_move_iterator(records.end()));
            return error.Push(FXLOC);
        }
    }
    // Outside the flush lock: this buffer's writers and look-ups go on while runs are merged.
    error = m_ptrIndex->MergeRunsWhenDue();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

bool CPathCacheFlatFileIndexBuffer::Find(std::string_view path, CPathCacheRecord& record) const
{
    std::lock_guard<std::mutex> flushing(m_flushLock);
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
    {
        if (it->path == path)
        {
            record = *it;
            return true;
        }
    }
    return false;
}
