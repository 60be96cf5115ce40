#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CItemConsumerChain.h"
#include "Scan/CAdHocDecision.h"

class CFilterSet;

// A link of an ad-hoc backup's chain: marks the items that the subclient's regular backups do not
// cover (outside its content, or inside its filters) as ad hoc, then passes every item on. A
// folder that holds subclient content is never marked. Safe for concurrent calls.
class CAdHocConsumer : public CItemConsumerChain
{
public:
    CAdHocConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId, std::shared_ptr<CFilterSet> ptrContentFilter,
                   std::shared_ptr<CFilterSet> ptrFilter, const std::list<std::string>& listContent);
    ~CAdHocConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    const std::shared_ptr<CFilterSet>& GetContentFilter() const { return m_decision.GetContentFilter(); }
    const std::shared_ptr<CFilterSet>& GetFilter() const { return m_decision.GetFilter(); }
    const std::list<std::string>& GetContent() const { return m_decision.GetContent(); }

private:
    CAdHocDecision m_decision;
};

typedef std::shared_ptr<CAdHocConsumer> CAdHocConsumerPtr;
