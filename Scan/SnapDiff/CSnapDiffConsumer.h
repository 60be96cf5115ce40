#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/ScanEngine/CDirChangeCollectItemConsumer.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"

// The consumer the SnapDiff engine puts above a volume's consumer chain. It finds the chain's
// CDirChangeCollectItemConsumer (searching down through chain links on the first item) and
// writes straight into its collect file: a changed or new item goes to the collect consumer
// (counted, selected) and to the ancestor writer; a deleted file or folder becomes a "??d" or
// "??D" line (marker + encoded source path, as every deleted-item writer writes it). The links
// in between and the dir-change image see none of these items. An item of an unknown type is
// logged and skipped.
//
// Scan threads share one consumer: the search is made under a lock, then only read.
class CSnapDiffConsumer : public CItemConsumerChain
{
public:
    CSnapDiffConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId);
    ~CSnapDiffConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

private:
    // The dir-change collect consumer below this one (errno 22 when the chain has none).
    CZuError FindDirChangeCollectConsumer(CDirChangeCollectItemConsumerPtr& ptrFound);

    std::mutex m_searchLock;
    CDirChangeCollectItemConsumerPtr m_ptrDirChangeCollectConsumer;
};

typedef std::shared_ptr<CSnapDiffConsumer> CSnapDiffConsumerPtr;
