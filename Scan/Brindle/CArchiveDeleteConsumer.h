#pragma once
#include <memory>

#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CItemEvaluator.h"

// The consumer of an archive-and-delete volume: deletes each regular file that the volume's
// archive evaluator selects and logs the deletion. The archive-delete callback finds it in a
// chain with getItemConsumerInstanceOf. Consumer id 0; the evaluator is kept for its life.
// Placeholder: constructible; Process answers the not-built error (subsystem 12).
class CArchiveDeleteConsumer : public CItemConsumer
{
public:
    explicit CArchiveDeleteConsumer(const CItemEvaluatorPtr& ptrEvaluator);
    ~CArchiveDeleteConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

protected:
    CItemEvaluatorPtr m_ptrEvaluator;
};

typedef std::shared_ptr<CArchiveDeleteConsumer> CArchiveDeleteConsumerPtr;
