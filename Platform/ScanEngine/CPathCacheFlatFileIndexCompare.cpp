// CPathCacheFlatFileIndex: the comparison of two images, a streaming merge in path order
// (CPathCacheImageComparison).
#include <memory>

#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"
#include "Platform/ScanEngine/CPathCacheFlatFileIndexBuffer.h"
#include "Platform/ScanEngine/CPathCacheImageComparison.h"

// Copies a record into the buffer with its information text unchanged, so no formatter runs on it.
// The record's own sequence number is not passed on: AddLocked draws a new one, so the copy
// replaces what was added earlier for that path. A copy that fills the buffer also flushes it, and
// an error of that flush comes back from here.
CZuError CPathCacheFlatFileIndex::AddRecordText(CPathCacheFlatFileIndexBuffer& buffer, const CPathCacheRecord& record)
{
    return buffer.AddText(record.kind, record.path, record.info);
}

CZuError CPathCacheFlatFileIndex::Compare(const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                                          uint32_t uFlags)
{
    // The index is owned by a shared pointer wherever it is compared; the alias keeps it alive
    // without taking ownership.
    std::shared_ptr<CPathCacheFlatFileIndex> self(std::shared_ptr<CPathCacheFlatFileIndex>(), this);
    // Aliasing an empty shared_ptr leaves use_count() at 0: dropping the last copy deletes
    // nothing, so the caller must hold the index until this returns.
    return Compare(self, self, ptrCallback, uFlags);
}

CZuError CPathCacheFlatFileIndex::Compare(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex1,
                                          const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                                          const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                                          uint32_t uFlags)
{
    return Compare(ptrIndex1, ptrIndex2, ptrCallback, uFlags, nullptr, nullptr);
}

// The flags end here unread: the shorter overloads pass them down, but no value changes the
// comparison.
CZuError CPathCacheFlatFileIndex::Compare(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex1,
                                          const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex2,
                                          const std::shared_ptr<CPathCacheFlatFileIndexCompareCallback>& ptrCallback,
                                          uint32_t /*uFlags*/, const std::shared_ptr<CFlatFileIndexParser>& ptrParser1,
                                          const std::shared_ptr<CFlatFileIndexParser>& ptrParser2)
{
    return CPathCacheImageComparison::Compare(ptrIndex1, ptrIndex2, ptrCallback, ptrParser1, ptrParser2);
}
