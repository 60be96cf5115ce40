#pragma once
#include <cstdint>
#include <memory>

#include "Platform/ScanEngine/CItemConsumer.h"

#include "Base/FXWin32Error.h"

// The stub pruner of a volume whose stubs are not pruned in this job: it takes no item. Process
// answers Win32 50 (not supported) for every item, which the chain head reads as "the stub
// stays"; nothing is counted or recorded.
class CNeverConsumer : public CItemConsumer
{
public:
    static constexpr uint32_t kWin32NotSupported = FXWin32::kNotSupported;

    explicit CNeverConsumer(int64_t llConsumerId) : CItemConsumer(llConsumerId) {}
    ~CNeverConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
};

typedef std::shared_ptr<CNeverConsumer> CNeverConsumerPtr;
