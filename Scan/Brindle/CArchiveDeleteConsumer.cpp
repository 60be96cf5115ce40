#include "Scan/Brindle/CArchiveDeleteConsumer.h"

#include "Scan/CNotBuiltError.h"

CArchiveDeleteConsumer::CArchiveDeleteConsumer(const CItemEvaluatorPtr& ptrEvaluator)
    : CItemConsumer(0), m_ptrEvaluator(ptrEvaluator)
{
}

CArchiveDeleteConsumer::~CArchiveDeleteConsumer() {}

CZuError CArchiveDeleteConsumer::Process(const CItemPtr& /*ptrItem*/)
{
    return CNotBuiltError::Make(FXLOC, "CArchiveDeleteConsumer", 12);
}
