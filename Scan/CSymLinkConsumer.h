#pragma once
#include <cstdint>

#include "Platform/ScanEngine/CItemConsumerChain.h"

class CScanJobCallback;

// Tells the callback about every symbolic link the walk brings (OnSymLink: its target is scanned
// later) and passes every item on. Raw-device items pass untouched.
class CSymLinkConsumer : public CItemConsumerChain
{
public:
    CSymLinkConsumer(CScanJobCallback* pCallback, const CItemConsumerPtr& ptrNext, int64_t llConsumerId);
    ~CSymLinkConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

private:
    CScanJobCallback* m_pCallback;
};
