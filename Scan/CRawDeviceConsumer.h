#pragma once
#include <cstdint>

#include "Platform/ScanEngine/CItemConsumerChain.h"

// Lets raw-device items reach the dir-change index as file entries: a raw-device item gets the
// item-bag key "DC:ItemIncludeFiles" (true) before it is forwarded, and the dir-change writer
// records it with files included. The job-wide include-files setting is never changed, so items
// that other threads forward meanwhile are not affected. Other items pass untouched.
class CRawDeviceConsumer : public CItemConsumerChain
{
public:
    CRawDeviceConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId);
    ~CRawDeviceConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
};
