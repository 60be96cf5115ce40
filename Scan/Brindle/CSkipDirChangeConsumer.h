#pragma once
#include <cstdint>
#include <memory>

#include "Platform/ScanEngine/CItemConsumer.h"

// The dir-change link of a job that records no image (criteria-based ad-hoc archiving with
// failed-file processing off): takes every item, records and counts nothing.
class CSkipDirChangeConsumer : public CItemConsumer
{
public:
    explicit CSkipDirChangeConsumer(int64_t llConsumerId) : CItemConsumer(llConsumerId) {}
    ~CSkipDirChangeConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
};

typedef std::shared_ptr<CSkipDirChangeConsumer> CSkipDirChangeConsumerPtr;
