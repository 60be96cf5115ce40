#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CItemConsumerChain.h"

class CFilterSet;

// Marks the items of an ad-hoc backup that lie outside the subclient's content (or are filtered
// by it) as ad hoc, then passes every item on.
// Placeholder: constructible; Process answers the not-built error (subsystem 17).
class CAdHocConsumer : public CItemConsumerChain
{
public:
    CAdHocConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId, std::shared_ptr<CFilterSet> ptrContentFilter,
                   std::shared_ptr<CFilterSet> ptrFilter, const std::list<std::string>& listContent);
    ~CAdHocConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    const std::shared_ptr<CFilterSet>& GetContentFilter() const { return m_ptrContentFilter; }
    const std::shared_ptr<CFilterSet>& GetFilter() const { return m_ptrFilter; }
    const std::list<std::string>& GetContent() const { return m_listContent; }

protected:
    std::shared_ptr<CFilterSet> m_ptrContentFilter;
    std::shared_ptr<CFilterSet> m_ptrFilter;
    std::list<std::string> m_listContent;
};

typedef std::shared_ptr<CAdHocConsumer> CAdHocConsumerPtr;
