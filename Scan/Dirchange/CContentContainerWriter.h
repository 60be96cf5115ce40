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

// The one writer of a change store's rows: the scan threads' buffers hand it their full batches
// and go on scanning while its own thread writes them into the container, a batch per
// transaction, in the order they were handed in. At most kMaxQueued batches wait; a buffer
// handing in more waits for room.
//
// A batch that fails is rolled back and kept whole, with every batch after it; nothing more is
// written until Flush, which writes the kept batches again from the first. Submit returns the
// failure while it stands (its batch is kept as well). The thread starts with the first batch and
// stops with the object; batches still waiting then are not written (the store stays
// incomplete).
class CContentContainerWriter
{
public:
    static const size_t kMaxQueued = 4;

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
    void Run();

    const KJ::CContentContainerPtr m_ptrContainer;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::vector<KJ::CContentContainer::SRow>> m_queue;  // the front is being written
    bool m_bStop;
    bool m_bFailed;
    CZuError m_failure;
    std::unique_ptr<CScanThreads::CBackground> m_ptrThread;
};

typedef std::shared_ptr<CContentContainerWriter> CContentContainerWriterPtr;
