#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPathCacheSortedFile.h"

// Reads several sorted files as one, in the index's path order: each path once, the record of
// its highest sequence number (the latest write). Holds one read buffer per file.
class CPathCacheRunMerger
{
public:
    explicit CPathCacheRunMerger(const std::vector<CPathCacheSortedFilePtr>& files);
    // Only the paths from strFrom (included) up to strTo (excluded) in the path order; an empty
    // bound does not bound. Each file is read nReadBytes at a time (a range holds a small part of
    // each file).
    CPathCacheRunMerger(const std::vector<CPathCacheSortedFilePtr>& files, std::string strFrom, std::string strTo,
                        size_t nReadBytes);
    ~CPathCacheRunMerger();

    // The next record; bEnd true (record untouched) after the last one.
    CZuError Next(CPathCacheRecord& record, bool& bEnd);

private:
    struct SHead
    {
        std::unique_ptr<CPathCacheSortedFile::CCursor> cursor;
        CPathCacheRecord record;
    };
    CZuError Start();
    // True when head a must come out before head b.
    bool Before(size_t a, size_t b) const;
    void SiftDown(size_t pos);
    void SiftUp(size_t pos);
    // Reads the next record of the heap's top head, dropping the head at its end.
    CZuError AdvanceTop();
    // The head's next record; bEnd at the file's end or the upper bound.
    CZuError ReadHead(SHead& head, bool& bEnd);

    std::vector<SHead> m_heads;
    std::vector<size_t> m_heap;
    bool m_bStarted;
    std::string m_strFrom;
    std::string m_strTo;
};
