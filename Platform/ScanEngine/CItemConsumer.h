#pragma once
#include <cstdint>
#include <memory>

#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"

// One link of an item chain: receives every item the scan hands it.
//
// Results of Process that the scan engine acts on:
//   - success: the item is taken; a folder is walked;
//   - errno 36 (ENAMETOOLONG): the item is not collected in this pass (a later pass takes it);
//     the walk does not descend into such a folder;
//   - 20001 (any error kind carrying the number 20001): the item is not recorded and the walk
//     does not descend into it;
//   - any other error: the item failed; the walk goes on without descending into it and the
//     pass ends with a scan error.
//
// The processed-items count is a plain 64-bit value, neither locked nor atomic: a consumer that
// several scan threads reach and that counts guards its counter itself.
class CItemConsumer
{
public:
    CItemConsumer() : m_llConsumerId(0), m_ullProcessedItemsCount(0) {}
    explicit CItemConsumer(int64_t llConsumerId) : m_llConsumerId(llConsumerId), m_ullProcessedItemsCount(0) {}
    virtual ~CItemConsumer();

    // The base takes every item and does nothing with it.
    virtual CZuError Process(const CItemPtr& ptrItem);
    virtual uint64_t getProcessedItemsCount() const { return m_ullProcessedItemsCount; }

    void IncrementProcessedItemsCount() { ++m_ullProcessedItemsCount; }
    // Virtual: a consumer that counts its own way (a collect writer) takes the count over.
    virtual void setProcessedItemsCount(uint64_t ullCount) { m_ullProcessedItemsCount = ullCount; }
    int64_t GetConsumerId() const { return m_llConsumerId; }

protected:
    int64_t m_llConsumerId;
    uint64_t m_ullProcessedItemsCount;

private:
    CItemConsumer(const CItemConsumer&) = delete;
    CItemConsumer& operator=(const CItemConsumer&) = delete;
};

typedef std::shared_ptr<CItemConsumer> CItemConsumerPtr;
