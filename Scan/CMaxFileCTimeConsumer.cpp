#include "Scan/CMaxFileCTimeConsumer.h"

#include "Scan/CNotBuiltError.h"

FXCriticalSection g_FileCTimeLock;

CMaxFileCTimeConsumer::CMaxFileCTimeConsumer(CScanJobCallback* pCallback, const CItemConsumerPtr& ptrNext,
                                             int64_t llUpperLimit, int64_t llConsumerId)
    : CItemConsumerChain(ptrNext, llConsumerId), m_pCallback(pCallback), m_llUpperLimit(llUpperLimit)
{
}

CMaxFileCTimeConsumer::~CMaxFileCTimeConsumer() {}

CZuError CMaxFileCTimeConsumer::Process(const CItemPtr& /*ptrItem*/)
{
    return CNotBuiltError::Make(FXLOC, "CMaxFileCTimeConsumer", 6);
}
