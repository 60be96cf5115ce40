#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The sparse index of a sorted dir-change file: the path and file offset of every
// kSparseInterval-th record, in the index's path order (CPathCacheRecord::ComparePaths).
//
// Memory: neighbouring paths of a sorted file share most of their beginning, so each entry keeps
// only what differs from the entry before it (front coding) in one byte string; every kGroup-th
// entry (a group's head) is kept whole, so a search halves over the heads without decoding and
// then decodes at most one group. An entry of a typical tree takes 15-25 bytes instead of a
// string of its own (about 120 bytes).
//
// The index is bounded: when it holds its most entries (SetMaxEntries) it keeps every other one
// and from then on takes only every Stride()-th entry added, so a file of ten million records
// keeps about as much here as one of a million, and its blocks between entries grow instead.
//
// Entries are added in order while the file is written or checked; afterwards the index is only
// read, from any number of threads at once.
class CPathCacheSparseIndex
{
public:
    static constexpr size_t kGroup = 16;
    // The most entries an index keeps unless told otherwise (about 1 to 1.6 MB).
    static constexpr size_t kDefaultMaxEntries = 65536;

    // The most entries kept (at least 2); entries already held are thinned when over it.
    void SetMaxEntries(size_t nMaxEntries);

    // Offers the entry after the last one (its path comes after the last one's); it is kept
    // when its number among those offered since the index was empty is a multiple of Stride().
    void Add(std::string_view path, uint64_t offset);
    // Offers every entry of another index after the last one.
    void Append(const CPathCacheSparseIndex& other);
    // Forgets every entry (the most entries stay as set; the stride is 1 again).
    void Clear();
    // Gives back the room kept for entries to come (none are added afterwards).
    void ShrinkToFit();

    size_t Size() const { return m_nEntries; }
    // Entries offered for each one kept: 1 until the index first reached its most entries.
    uint64_t Stride() const { return m_ullStride; }
    bool Empty() const { return m_nEntries == 0; }
    uint64_t Offset(size_t i) const;
    // The path of entry i into path (replaced).
    void Path(size_t i, std::string& path) const;
    // The number of entries whose path is not after the key: the entry at or before the key is
    // the one before that number (none when it is 0).
    size_t CountNotAfter(std::string_view key) const;
    // Calls fn(path, offset) for every entry in order; the view lasts for the call.
    void ForEach(const std::function<void(std::string_view, uint64_t)>& fn) const;
    // Bytes held (for tests and diagnostics).
    size_t MemoryBytes() const { return m_bytes.capacity() + m_groups.capacity() * sizeof(SGroup); }

private:
    struct SGroup
    {
        uint64_t offset;   // the head's file offset
        uint64_t headPos;  // where the head's path starts in m_bytes
        uint32_t headSize;
    };
    // Decodes the entry at pos (after the one whose path is in path) into path and offset;
    // answers the position of the next entry.
    size_t Decode(size_t pos, std::string& path, uint64_t& offset) const;
    // Keeps the entry after the last one.
    void Keep(std::string_view path, uint64_t offset);
    // Keeps every other entry (the first, the third ...) and doubles the stride.
    void Thin();
    std::string_view Head(size_t group) const;

    // Per entry: the length shared with the entry before (varint; 0 for a head), the length of
    // the rest (varint), the rest, and but for a head (whose offset its group keeps) the offset's
    // growth over the entry before (varint).
    std::string m_bytes;
    std::vector<SGroup> m_groups;
    size_t m_nEntries = 0;
    std::string m_strLast;
    uint64_t m_ullLastOffset = 0;
    size_t m_nMaxEntries = kDefaultMaxEntries;
    uint64_t m_ullStride = 1;
    uint64_t m_ullOffered = 0;  // entries offered since the index was empty
};
