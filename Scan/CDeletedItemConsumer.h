#pragma once
#include <memory>

#include "Platform/ScanEngine/CItemConsumer.h"

class CIncrFlatCollectFile;

// Writes the deleted-item line ("??D" folder, "??d" anything else, then the encoded source path)
// of every item the scan engine reports as deleted into the deleted-items collect file. Several
// output handlers may share one file: its lines never interleave.
class CDeletedItemConsumer : public CItemConsumer
{
public:
    explicit CDeletedItemConsumer(std::shared_ptr<CIncrFlatCollectFile> ptrCollectFile);
    ~CDeletedItemConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

private:
    std::shared_ptr<CIncrFlatCollectFile> m_ptrCollectFile;
};

typedef std::shared_ptr<CDeletedItemConsumer> CDeletedItemConsumerPtr;
