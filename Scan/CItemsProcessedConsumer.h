#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/ScanEngine/CItemConsumerChain.h"

// Counts the selected items that pass (and the bytes of the selected non-folders) and reports
// them to the job manager every batch-size items: addFilesIndexed, setUnCompBytesToAdd (when the
// byte total is not 0), updateInfo. Without a job-manager client the batches are counted and not
// sent (logged once). Several scan threads may share one chain: the counters are guarded.
class CItemsProcessedConsumer : public CItemConsumerChain
{
public:
    CItemsProcessedConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId, uint32_t ulBatchSize);
    ~CItemsProcessedConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    uint64_t GetPendingItemCount() const;
    int64_t GetPendingSize() const;

private:
    void ReportBatch(uint64_t ullCount, int64_t llSize);

    uint32_t m_ulBatchSize;
    mutable std::mutex m_lock;
    uint64_t m_ullItemCount;
    int64_t m_llTotalSize;
    std::atomic<bool> m_bNoClientLogged;
};
