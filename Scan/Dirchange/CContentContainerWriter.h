#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CScanThreads.h"
#include "Platform/Storage/CContentContainer.h"

// The one writer of a change store's rows: the scan threads' buffers hand it their batches and
// go on scanning while its own thread writes them into the container, kTransactionRows rows per
// transaction (batches handed in are joined, in the order they came, until a transaction is full;
// Flush writes what is there). At most about kMaxQueuedRows rows wait; a buffer handing in more
// waits for room.
//
// A transaction that fails is rolled back and its rows kept whole, with every batch after them;
// nothing more is written until Flush, which writes the kept rows again from the first. Submit
// returns the failure while it stands (its batch is kept as well). The thread starts with the
// first batch and stops with the object; rows still waiting then are not written (the store
// stays incomplete).
class CContentContainerWriter
{
public:
    static constexpr size_t kTransactionRows = 10000;
    static constexpr size_t kMaxQueuedRows = 2 * kTransactionRows;

    explicit CContentContainerWriter(const KJ::CContentContainerPtr& ptrContainer);
    ~CContentContainerWriter();
    CContentContainerWriter(const CContentContainerWriter&) = delete;
    CContentContainerWriter& operator=(const CContentContainerWriter&) = delete;

    CZuError Submit(std::vector<KJ::CContentContainer::SRow>&& batch);
    // Returns once every batch handed in before is written, or with the failure of one.
    CZuError Flush();
    // Rows handed in and not written yet.
    size_t GetPendingCount() const;
    const KJ::CContentContainerPtr& GetContainer() const { return m_ptrContainer; }

private:
    CZuError StartLocked();
    // Whether the writer has a transaction to write: a full one, or any rows while a flush waits.
    bool ReadyLocked() const;
    // Moves rows of the queued batches, in order, into the current transaction until it is full.
    void JoinFrontLocked();
    void Run();

    const KJ::CContentContainerPtr m_ptrContainer;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::vector<KJ::CContentContainer::SRow>> m_queue;
    // The rows of the transaction being written, or kept after its failure (only the writer's
    // thread changes it, under the lock).
    std::vector<KJ::CContentContainer::SRow> m_current;
    size_t m_nQueuedRows;
    int m_nFlushing;  // Flush calls waiting
    bool m_bStop;
    bool m_bFailed;
    CZuError m_failure;
    std::unique_ptr<CScanThreads::CBackground> m_ptrThread;
};

typedef std::shared_ptr<CContentContainerWriter> CContentContainerWriterPtr;
