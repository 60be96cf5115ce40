#pragma once
#include <memory>

#include "Platform/ScanEngine/CUnixFlatCollectFile.h"

// The head of an archiving volume's chain: the volume's collect file, which also routes each
// item to the stub pruner, the StubCollect file, the ancestors and the dir-change image. The
// archiving callbacks find it in a chain with getItemConsumerInstanceOf (it is a collect file).
// Placeholder: constructible without a file; Process answers the not-built error (subsystem 12).
class CArchiveItemConsumer : public CUnixFlatCollectFile
{
public:
    CArchiveItemConsumer() {}
    ~CArchiveItemConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;
};

typedef std::shared_ptr<CArchiveItemConsumer> CArchiveItemConsumerPtr;
