#pragma once
#include <memory>

#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/COutputHandler.h"

// The output handler over an item-consumer chain: OnItem runs the item down the chain from its
// head; OnDeletedItem runs deleted items down the deleted-item consumer, when one is set.
// The consumers are set before the handler is handed to the scan and not changed afterwards.
class CConsumerOutputHandler : public COutputHandler
{
public:
    CConsumerOutputHandler() {}
    explicit CConsumerOutputHandler(const CItemConsumerPtr& ptrConsumer) : m_ptrItemConsumer(ptrConsumer) {}
    virtual ~CConsumerOutputHandler();

    void SetItemConsumer(const CItemConsumerPtr& ptrConsumer) { m_ptrItemConsumer = ptrConsumer; }
    CItemConsumerPtr GetItemConsumer() const { return m_ptrItemConsumer; }
    void GetItemConsumer(CItemConsumerPtr& ptrConsumer) const { ptrConsumer = m_ptrItemConsumer; }
    void SetDeletedItemConsumer(const CItemConsumerPtr& ptrConsumer) { m_ptrDeletedItemConsumer = ptrConsumer; }
    CItemConsumerPtr GetDeletedItemConsumer() const { return m_ptrDeletedItemConsumer; }

    // The chain's result; success without a chain.
    virtual CZuError OnItem(const CItemPtr& ptrItem);
    virtual CZuError OnDeletedItem(const CItemPtr& ptrItem);
    // The head consumer's count.
    virtual uint64_t getProcessedItemsCount() const;

private:
    CItemConsumerPtr m_ptrItemConsumer;
    CItemConsumerPtr m_ptrDeletedItemConsumer;
};

typedef std::shared_ptr<CConsumerOutputHandler> CConsumerOutputHandlerPtr;
