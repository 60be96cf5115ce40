#include "Scan/CAdHocConsumer.h"

#include "Scan/CNotBuiltError.h"

CAdHocConsumer::CAdHocConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                               std::shared_ptr<CFilterSet> ptrContentFilter, std::shared_ptr<CFilterSet> ptrFilter,
                               const std::list<std::string>& listContent)
    : CItemConsumerChain(ptrNext, llConsumerId),
      m_ptrContentFilter(ptrContentFilter),
      m_ptrFilter(ptrFilter),
      m_listContent(listContent)
{
}

CAdHocConsumer::~CAdHocConsumer() {}

CZuError CAdHocConsumer::Process(const CItemPtr& /*ptrItem*/)
{
    return CNotBuiltError::Make(FXLOC, "CAdHocConsumer", 17);
}
