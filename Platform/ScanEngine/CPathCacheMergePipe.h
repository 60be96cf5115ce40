#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CPathCacheRunMerger.h"
#include "Platform/ScanEngine/CScanThreads.h"

// Merges sorted runs on a thread of its own and hands the records over in batches: the next batch
// is merged while the caller formats and writes the last one. The records and their order are
// those of CPathCacheRunMerger. Without a thread the caller's Next merges the batch itself.
class CPathCacheMergePipe
{
public:
    static constexpr size_t kBatchRecords = 4096;
    // What is read of each run at a time: the pipe holds one such buffer per run, and there are
    // more runs the larger the image.
    static constexpr size_t kReadBytes = size_t(16) << 10;

    explicit CPathCacheMergePipe(const std::vector<CPathCacheSortedFilePtr>& runs);
    // Stops the merging thread and waits for it.
    ~CPathCacheMergePipe();

    // The next batch: nCount records of *pRecords (the caller may change them; valid until the
    // next call). bEnd true after the last record; a failed merge is answered once the records
    // before it were handed over.
    CZuError Next(std::vector<CPathCacheRecord>*& pRecords, size_t& nCount, bool& bEnd);
    // The same one record at a time (not to be mixed with Next): the next record, swapped into
    // record; bEnd true (record untouched) after the last one.
    CZuError NextRecord(CPathCacheRecord& record, bool& bEnd);

private:
    struct SBatch
    {
        std::vector<CPathCacheRecord> records;
        size_t nCount = 0;
        bool bEnd = false;
        CZuError error;
        bool bFull = false;
    };
    // Fills the batch from the merger (up to kBatchRecords records, the end, or an error).
    void Fill(SBatch& batch);
    void Produce();

    CPathCacheRunMerger m_merger;
    SBatch m_batches[2];
    // The batch the next call takes, and the one the caller holds (2: none).
    size_t m_nTake;
    size_t m_nHeld;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bStop;
    bool m_bProducerDone;
    std::unique_ptr<CScanThreads::CBackground> m_ptrThread;
    // NextRecord's batch, its place in it, and what the batch's call answered after its records.
    std::vector<CPathCacheRecord>* m_pRecords = nullptr;
    size_t m_nRecords = 0;
    size_t m_nPos = 0;
    bool m_bLastBatch = false;
    CZuError m_afterBatch;
};
