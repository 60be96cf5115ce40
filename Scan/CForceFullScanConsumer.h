#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ScanEngine/CItemConsumerChain.h"

// Marks every item at or under one of its source paths as new in the image, so that an
// incremental job backs those paths up whole; every item is passed on. The list is fixed at
// construction: no lock needed.
class CForceFullScanConsumer : public CItemConsumerChain
{
public:
    CForceFullScanConsumer(const std::vector<std::string>& paths, const CItemConsumerPtr& ptrNext,
                           int64_t llConsumerId);
    ~CForceFullScanConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

private:
    std::vector<std::string> m_paths;
};
