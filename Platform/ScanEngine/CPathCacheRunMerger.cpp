/*
 * Merges sorted files through a binary min-heap of indexes into m_heads, where each head pairs a
 * cursor with the record it read last. The first Next call positions the cursors and fills the
 * heap. From then on Next swaps the top head's record out, refills that head from its file and
 * restores the heap order. A head with nothing left in range leaves the heap, so an empty heap
 * means the end.
 */
#include "Platform/ScanEngine/CPathCacheRunMerger.h"

#include <utility>

CPathCacheRunMerger::CPathCacheRunMerger(const std::vector<CPathCacheSortedFilePtr>& files)
    : CPathCacheRunMerger(files, {}, {}, CPathCacheSortedFile::CCursor::kReadBytes)
{
}

CPathCacheRunMerger::CPathCacheRunMerger(const std::vector<CPathCacheSortedFilePtr>& files, std::string strFrom,
                                         std::string strTo, size_t nReadBytes)
    : m_bStarted(false), m_strFrom(std::move(strFrom)), m_strTo(std::move(strTo))
{
    m_heads.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        m_heads[i].cursor.reset(new CPathCacheSortedFile::CCursor(files[i], nReadBytes));
}

CPathCacheRunMerger::~CPathCacheRunMerger() {}

CZuError CPathCacheRunMerger::ReadHead(SHead& head, bool& bEnd)
{
    CZuError error = head.cursor->Next(head.record, bEnd);
    if (error.IsError())
        return error.Push(FXLOC);
    // The file is sorted, so the first path at or past the upper bound ends this head for good;
    // the record just read is dropped.
    if (!bEnd && !m_strTo.empty() && CPathCacheRecord::ComparePaths(head.record.path, m_strTo) >= 0)
        bEnd = true;
    return CZuError::Success();
}

bool CPathCacheRunMerger::Before(size_t a, size_t b) const
{
    const int cmp = CPathCacheRecord::ComparePaths(m_heads[a].record.path, m_heads[b].record.path);
    if (cmp != 0)
        return cmp < 0;
    // Without this tie-break, versions of one path would surface in arbitrary order and Next could
    // keep an older one.
    return m_heads[a].record.seq < m_heads[b].record.seq;
}

void CPathCacheRunMerger::SiftDown(size_t pos)
{
    const size_t n = m_heap.size();
    while (true)
    {
        size_t best = pos;
        const size_t left = 2 * pos + 1;
        const size_t right = left + 1;
        if (left < n && Before(m_heap[left], m_heap[best]))
            best = left;
        // Compared with best, not pos, so the smallest of the three moves up; position 1 has its
        // children at 3 and 4.
        if (right < n && Before(m_heap[right], m_heap[best]))
            best = right;
        if (best == pos)
            return;
        std::swap(m_heap[pos], m_heap[best]);
        pos = best;
    }
}

void CPathCacheRunMerger::SiftUp(size_t pos)
{
    while (pos > 0)
    {
        const size_t parent = (pos - 1) / 2;
        if (!Before(m_heap[pos], m_heap[parent]))
            return;
        std::swap(m_heap[pos], m_heap[parent]);
        pos = parent;
    }
}

CZuError CPathCacheRunMerger::Start()
{
    m_bStarted = true;
    for (size_t i = 0; i < m_heads.size(); ++i)
    {
        bool bEnd = false;
        if (!m_strFrom.empty())
            m_heads[i].cursor->SeekTo(m_strFrom);
        CZuError error = ReadHead(m_heads[i], bEnd);
        // The records before the lower bound (fewer than a sparse interval) are passed over.
        while (!error.IsError() && !bEnd && !m_strFrom.empty() &&
               CPathCacheRecord::ComparePaths(m_heads[i].record.path, m_strFrom) < 0)
            error = ReadHead(m_heads[i], bEnd);
        if (error.IsError())
            return error.Push(FXLOC);
        if (bEnd)
            continue;
        m_heap.push_back(i);
        SiftUp(m_heap.size() - 1);
    }
    return CZuError::Success();
}

CZuError CPathCacheRunMerger::AdvanceTop()
{
    const size_t top = m_heap[0];
    bool bEnd = false;
    CZuError error = ReadHead(m_heads[top], bEnd);
    if (error.IsError())
        return error.Push(FXLOC);
    // The last leaf takes the root's place: [2, 0, 1] becomes [1, 0] before sifting. With a single
    // head the heap ends up empty, hence the check below.
    if (bEnd)
    {
        m_heap[0] = m_heap.back();
        m_heap.pop_back();
    }
    if (!m_heap.empty())
        SiftDown(0);
    return CZuError::Success();
}

CZuError CPathCacheRunMerger::Next(CPathCacheRecord& record, bool& bEnd)
{
    bEnd = false;
    if (!m_bStarted)
    {
        CZuError error = Start();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    if (m_heap.empty())
    {
        bEnd = true;
        return CZuError::Success();
    }
    // Equal paths come out in rising sequence order: the last one taken is the latest write.
    std::swap(record, m_heads[m_heap[0]].record);
    // Must directly follow the swap: the head now holds the caller's old record, which means
    // nothing to Before until it is overwritten.
    CZuError error = AdvanceTop();
    if (error.IsError())
        return error.Push(FXLOC);
    // With "/a" at sequence 3, 7 and 9 in three files, record holds 3, then 7, then 9. This reads
    // ahead, so a read error further on is returned instead of the finished record.
    while (!m_heap.empty() && m_heads[m_heap[0]].record.path == record.path)
    {
        std::swap(record, m_heads[m_heap[0]].record);
        error = AdvanceTop();
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}
