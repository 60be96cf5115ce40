/*
 * Counts the selected items that the rest of the chain has accepted and reports them to the job
 * manager in batches. Process hands each item on first, then adds it to the totals; the thread
 * that fills a batch takes the totals, resets them and calls ReportBatch. Items of a batch not yet
 * full stay in the totals, which the two getters show.
 */
#include "Scan/CItemsProcessedConsumer.h"

#include "Base/CLogWriter.h"
#include "Base/FXThread.h"
#include "Platform/JobManager/CBackupJobClient.h"

CItemsProcessedConsumer::CItemsProcessedConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                                                 uint32_t ulBatchSize)
    : CItemConsumerChain(ptrNext, llConsumerId), m_ulBatchSize(ulBatchSize), m_ullItemCount(0), m_llTotalSize(0),
      m_bNoClientLogged(false)
{
}

CItemsProcessedConsumer::~CItemsProcessedConsumer() {}

uint64_t CItemsProcessedConsumer::GetPendingItemCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ullItemCount;
}

int64_t CItemsProcessedConsumer::GetPendingSize() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_llTotalSize;
}

CZuError CItemsProcessedConsumer::Process(const CItemPtr& ptrItem)
{
    CZuError error = CItemConsumerChain::Process(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrItem || !ptrItem->isSelected())
        return CZuError();

    uint64_t ullBatch = 0;
    int64_t llBatchSize = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Folders count as items but add no size: with a batch size of 3, a folder and files of 10
        // and 20 bytes are reported as 3 items and 30 bytes.
        if (!ptrItem->IsFolder())
            m_llTotalSize += int64_t(ptrItem->GetFileSize());
        ++m_ullItemCount;
        if (m_ullItemCount != m_ulBatchSize)
            return CZuError();
        ullBatch = m_ullItemCount;
        llBatchSize = m_llTotalSize;
        m_ullItemCount = 0;
        m_llTotalSize = 0;
    }
    // Called after the lock is released, so other threads go on counting during the calls to the
    // job manager.
    ReportBatch(ullBatch, llBatchSize);
    return CZuError();
}

void CItemsProcessedConsumer::ReportBatch(uint64_t ullCount, int64_t llSize)
{
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (!ptrClient)
    {
        // exchange lets just one thread see false, so the message comes once per consumer.
        if (!m_bNoClientLogged.exchange(true))
            LOG(0, "No job manager client: progress of the scan is not reported");
    }
    else
    {
        ptrClient->addFilesIndexed(int64_t(ullCount));
        if (llSize != 0)
            ptrClient->setUnCompBytesToAdd(llSize);
        CZuError error = ptrClient->updateInfo(false);
        // Only logged: the chain has already handled the items, and a missed progress update does
        // not fail them.
        if (error.IsError())
            LOG(-1, "Failed to update job mananger with the file indexed count: %s", error.AsString(eErrorOutputText).c_str());
    }
    LOG(6, "ItemCount[%lld], TotalSize[%lld], ThreadId[0x%X]", (long long)ullCount, (long long)llSize,
        GetCurrentThreadId());
}
