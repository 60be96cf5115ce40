/*
 * Holds a growing list of sorted paths and their file offsets in compact form and finds a key's
 * place in it. Add decides by an entry's number whether it is kept, and Keep encodes it; at the
 * limit, Thin drops every other entry and doubles the stride. Lookups start from a group's whole
 * head path or offset and step forward entry by entry. Paths must be offered in order, since
 * CountNotAfter halves over the heads.
 */
#include "Platform/ScanEngine/CPathCacheSparseIndex.h"

#include <algorithm>

#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/CPathFrontCoding.h"

void CPathCacheSparseIndex::SetMaxEntries(size_t nMaxEntries)
{
    // Thinning one entry leaves one, so a limit of 0 would keep the loop below from ending, and a
    // limit of 1 would never make room in Add.
    m_nMaxEntries = std::max<size_t>(nMaxEntries, 2);
    while (m_nEntries > m_nMaxEntries)
        Thin();
}

void CPathCacheSparseIndex::Add(std::string_view path, uint64_t offset)
{
    const uint64_t number = m_ullOffered++;
    if (number % m_ullStride != 0)
        return;
    if (m_nEntries >= m_nMaxEntries)
    {
        Thin();
        // The doubled stride may now exclude this entry. With a limit of 3, entries 0, 1 and 2 are
        // held when number 3 arrives; thinning leaves 0 and 2, the stride becomes 2, and 3 is
        // dropped.
        if (number % m_ullStride != 0)
            return;
    }
    Keep(path, offset);
}

// Each entry is coded against the one before it, so dropping some means encoding the rest anew in
// a second index.
void CPathCacheSparseIndex::Thin()
{
    // The entries kept were offered at multiples of the stride; those at multiples of twice it
    // are every other one, starting with the first.
    CPathCacheSparseIndex kept;
    kept.m_nMaxEntries = m_nMaxEntries;
    size_t k = 0;
    ForEach([&kept, &k](std::string_view path, uint64_t offset) {
        if (k++ % 2 == 0)
            kept.Keep(path, offset);
    });
    m_bytes.swap(kept.m_bytes);
    m_groups.swap(kept.m_groups);
    m_nEntries = kept.m_nEntries;
    // The next Keep codes against the last entry held, which thinning may have dropped, so this
    // path and its offset must change together with the bytes.
    m_strLast.swap(kept.m_strLast);
    m_ullLastOffset = kept.m_ullLastOffset;
    m_ullStride *= 2;
}

void CPathCacheSparseIndex::Keep(std::string_view path, uint64_t offset)
{
    if (m_nEntries % kGroup == 0)
    {
        // A head: coded after nothing, so its path stands whole.
        SGroup group;
        group.offset = offset;
        CPathFrontCoding::Append(m_bytes, {}, path);
        // Relies on Append writing the path's bytes last.
        group.headPos = m_bytes.size() - path.size();
        group.headSize = uint32_t(path.size());
        m_groups.push_back(group);
    }
    else
    {
        CPathFrontCoding::Append(m_bytes, m_strLast, path);
        CPathFrontCoding::PutVarint(m_bytes, offset - m_ullLastOffset);
    }
    m_strLast.assign(path);
    m_ullLastOffset = offset;
    ++m_nEntries;
}

void CPathCacheSparseIndex::Append(const CPathCacheSparseIndex& other)
{
    other.ForEach([this](std::string_view path, uint64_t offset) { Add(path, offset); });
}

void CPathCacheSparseIndex::Clear()
{
    m_bytes = std::string();
    m_groups = std::vector<SGroup>();
    m_nEntries = 0;
    m_strLast = std::string();
    m_ullLastOffset = 0;
    m_ullStride = 1;
    m_ullOffered = 0;
}

void CPathCacheSparseIndex::ShrinkToFit()
{
    m_bytes.shrink_to_fit();
    m_groups.shrink_to_fit();
    // Only adding needs this path; lookups rebuild theirs from the heads.
    m_strLast = std::string();
}

std::string_view CPathCacheSparseIndex::Head(size_t group) const
{
    return std::string_view(m_bytes).substr(m_groups[group].headPos, m_groups[group].headSize);
}

size_t CPathCacheSparseIndex::Decode(size_t pos, std::string& path, uint64_t& offset) const
{
    pos = CPathFrontCoding::Read(m_bytes, pos, path);
    offset += CPathFrontCoding::GetVarint(m_bytes, pos);
    return pos;
}

uint64_t CPathCacheSparseIndex::Offset(size_t i) const
{
    std::string path;
    const size_t group = i / kGroup;
    uint64_t offset = m_groups[group].offset;
    size_t pos = m_groups[group].headPos + m_groups[group].headSize;
    // For i = 35 the group is 2 and its head is entry 32; three steps add the growth of entries
    // 33, 34 and 35.
    for (size_t k = group * kGroup; k < i; ++k)
    {
        // The paths are not needed: each entry's lengths are passed over.
        pos = CPathFrontCoding::Skip(m_bytes, pos);
        offset += CPathFrontCoding::GetVarint(m_bytes, pos);
    }
    return offset;
}

void CPathCacheSparseIndex::Path(size_t i, std::string& path) const
{
    const size_t group = i / kGroup;
    path.assign(Head(group));
    uint64_t offset = 0;
    size_t pos = m_groups[group].headPos + m_groups[group].headSize;
    for (size_t k = group * kGroup; k < i; ++k)
        pos = Decode(pos, path, offset);
}

size_t CPathCacheSparseIndex::CountNotAfter(std::string_view key) const
{
    // The first group whose head comes after the key; the entries before it are not after it,
    // up to those of the group before it that are.
    size_t low = 0;
    size_t high = m_groups.size();
    while (low < high)
    {
        const size_t middle = low + (high - low) / 2;
        if (CPathCacheRecord::ComparePaths(Head(middle), key) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return 0;
    const size_t group = low - 1;
    const size_t first = group * kGroup;
    const size_t end = std::min(first + kGroup, m_nEntries);
    thread_local std::string t_path;
    std::string& path = t_path;
    path.assign(Head(group));
    uint64_t offset = 0;
    size_t pos = m_groups[group].headPos + m_groups[group].headSize;
    // The head is already known not to be after the key. With 40 entries and a key between entries
    // 20 and 21, low ends at 2, group 1 starts at 16, and count goes from 17 to 21.
    size_t count = first + 1;
    for (; count < end; ++count)
    {
        pos = Decode(pos, path, offset);
        if (CPathCacheRecord::ComparePaths(path, key) > 0)
            break;
    }
    return count;
}

void CPathCacheSparseIndex::ForEach(const std::function<void(std::string_view, uint64_t)>& fn) const
{
    std::string path;
    for (size_t group = 0; group < m_groups.size(); ++group)
    {
        path.assign(Head(group));
        uint64_t offset = m_groups[group].offset;
        fn(path, offset);
        size_t pos = m_groups[group].headPos + m_groups[group].headSize;
        // The last group may hold fewer than kGroup entries.
        const size_t end = std::min((group + 1) * kGroup, m_nEntries);
        for (size_t k = group * kGroup + 1; k < end; ++k)
        {
            pos = Decode(pos, path, offset);
            fn(path, offset);
        }
    }
}
