/*
 * Forwards scanned and deleted items to two separate consumers and passes their results back
 * unchanged; a missing consumer counts as success.
 */
#include "Platform/ScanEngine/CConsumerOutputHandler.h"

CConsumerOutputHandler::~CConsumerOutputHandler() {}

CZuError CConsumerOutputHandler::OnItem(const CItemPtr& ptrItem)
{
    if (!m_ptrItemConsumer)
        return CZuError::Success();
    return m_ptrItemConsumer->Process(ptrItem);
}

CZuError CConsumerOutputHandler::OnDeletedItem(const CItemPtr& ptrItem)
{
    if (!m_ptrDeletedItemConsumer)
        return CZuError::Success();
    return m_ptrDeletedItemConsumer->Process(ptrItem);
}

uint64_t CConsumerOutputHandler::getProcessedItemsCount() const
{
    // Asks the item chain only; the deleted-item consumer's count is not added.
    return m_ptrItemConsumer ? m_ptrItemConsumer->getProcessedItemsCount() : 0;
}
