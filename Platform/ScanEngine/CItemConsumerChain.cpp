/*
 * Hands items on by nested calls, so the next link's result returns unchanged through this one.
 */
#include "Platform/ScanEngine/CItemConsumerChain.h"

CItemConsumerChain::~CItemConsumerChain() {}

CZuError CItemConsumerChain::Process(const CItemPtr& ptrItem)
{
    if (m_ptrNextConsumer)
        return m_ptrNextConsumer->Process(ptrItem);
    return CZuError::Success();
}
