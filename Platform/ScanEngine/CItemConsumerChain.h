#pragma once
#include <cstdint>
#include <memory>

#include "Platform/ScanEngine/CItemConsumer.h"

// A link that hands each item on to the next link after its own work. Derived consumers do
// their work first and then call CItemConsumerChain::Process to pass the item on; a consumer that
// drops an item returns without calling it. The link keeps no state per item and takes no lock.
class CItemConsumerChain : public CItemConsumer
{
public:
    CItemConsumerChain() {}
    CItemConsumerChain(const CItemConsumerPtr& ptrNext, int64_t llConsumerId)
        : CItemConsumer(llConsumerId), m_ptrNextConsumer(ptrNext) {}
    virtual ~CItemConsumerChain();

    // The next link's result, or success at the end of the chain. The count is not changed.
    virtual CZuError Process(const CItemPtr& ptrItem);

    void GetNextConsumer(CItemConsumerPtr& ptrNext) const { ptrNext = m_ptrNextConsumer; }
    const CItemConsumerPtr& GetNextConsumer() const { return m_ptrNextConsumer; }
    void SetNextConsumer(const CItemConsumerPtr& ptrNext) { m_ptrNextConsumer = ptrNext; }

protected:
    CItemConsumerPtr m_ptrNextConsumer;
};

typedef std::shared_ptr<CItemConsumerChain> CItemConsumerChainPtr;

// The first consumer of type T (or derived from T) in a chain, walking the next links of chain
// links from the start; the walk stops at the first link that is neither a T nor a chain link.
// Empty when there is none.
template <typename T>
std::shared_ptr<T> getItemConsumerInstanceOf(const CItemConsumerPtr& ptrStart)
{
    CItemConsumerPtr ptrCurrent = ptrStart;
    while (ptrCurrent)
    {
        std::shared_ptr<T> ptrFound = std::dynamic_pointer_cast<T>(ptrCurrent);
        if (ptrFound)
            return ptrFound;
        CItemConsumerChain* pChain = dynamic_cast<CItemConsumerChain*>(ptrCurrent.get());
        if (!pChain)
            break;
        ptrCurrent = pChain->GetNextConsumer();
    }
    return std::shared_ptr<T>();
}
