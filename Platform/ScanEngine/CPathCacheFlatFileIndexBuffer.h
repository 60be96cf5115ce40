#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Base/CZuError.h"
#include "Base/FXCodeLocation.h"
#include "Platform/ScanEngine/CPathCacheRecord.h"
#include "Platform/ScanEngine/FVBase.h"

class CFlatFileIndexFormatter;
class CPathCacheFlatFileIndex;

// A write buffer over a dir-change index: records added here are held in memory and written to
// the index as one sorted run when the buffer is full, at FlushBuffer, when the index compares
// or closes, and when the buffer is destroyed. Records held here are seen by the index's
// look-ups at once. Any number of threads may add at the same time.
class CPathCacheFlatFileIndexBuffer
{
public:
    // A buffer flushes at whichever comes first (the default limits).
    static constexpr size_t kMaxRecords = 32768;
    static constexpr size_t kMaxBytes = size_t(4) << 20;

    explicit CPathCacheFlatFileIndexBuffer(const std::shared_ptr<CPathCacheFlatFileIndex>& ptrIndex,
                                           size_t maxRecords = kMaxRecords, size_t maxBytes = kMaxBytes);
    ~CPathCacheFlatFileIndexBuffer();

    // Records an item (anything but a folder) or a folder with its item information. A path
    // recorded again replaces the earlier record. Errors carry the caller's location and name with
    // the path (a null name: the location alone, for a caller that names the item itself).
    CZuError AddFile(const std::string& strPath, const FXCodeLocation& location, const char* pszCaller,
                     const FVBasePtr& ptrInfo);
    CZuError AddFolder(const std::string& strPath, const FXCodeLocation& location, const char* pszCaller,
                       const FVBasePtr& ptrInfo);
    // Afterwards every record added before the call is in the index.
    CZuError FlushBuffer();
    // The same, leaving the runs unmerged: for the flushes at the end of a scan, whose runs are
    // merged once, when the image is written.
    CZuError FlushBufferWithoutMerge();
    std::string GetCurrentBackingFilePath() const;

private:
    friend class CPathCacheFlatFileIndex;

    CPathCacheFlatFileIndexBuffer(const CPathCacheFlatFileIndexBuffer&) = delete;
    CPathCacheFlatFileIndexBuffer& operator=(const CPathCacheFlatFileIndexBuffer&) = delete;

    CZuError Add(char kind, const std::string& strPath, const FXCodeLocation& location, const char* pszCaller,
                 const FVBasePtr& ptrInfo);
    // Adds a record whose item-information text is given.
    CZuError AddText(char kind, const std::string& strPath, const std::string& strInfo);
    // Adds a record under m_lock; bFull tells that the buffer is due to flush.
    void AddLocked(char kind, const std::string& strPath, std::string_view info, bool& bFull);
    // The body (what follows the size field) of the record held at that offset of m_records.
    std::string_view BodyAt(size_t offset) const;
    // The latest record of the path held here; waits for a flush in progress.
    bool Find(std::string_view path, CPathCacheRecord& record) const;

    std::shared_ptr<CPathCacheFlatFileIndex> m_ptrIndex;
    mutable std::mutex m_lock;               // the records, the byte count and the formatter kept
    // The records in the run form (CPathCacheRecord::AppendRunRecord), one after the other in
    // the order added, and where each one starts: adding a record copies its bytes once and
    // allocates nothing, and a flush writes those bytes as they are.
    std::string m_records;
    std::vector<size_t> m_offsets;
    // Empty; the memory of a flushed buffer, for the next records.
    std::string m_spareRecords;
    std::vector<size_t> m_spareOffsets;
    size_t m_bytes;
    std::shared_ptr<CFlatFileIndexFormatter> m_ptrFormatter; // the index's record formatter ...
    uint64_t m_ullFormatterVersion;                          // ... of this version (0: none asked yet)
    const size_t m_maxRecords;
    const size_t m_maxBytes;
    mutable std::mutex m_flushLock;          // one flush at a time; look-ups wait for it
};

typedef std::shared_ptr<CPathCacheFlatFileIndexBuffer> CPathCacheFlatFileIndexBufferPtr;
