#include "Scan/Brindle/CArchiveItemConsumer.h"

#include "Scan/CNotBuiltError.h"

CArchiveItemConsumer::~CArchiveItemConsumer() {}

CZuError CArchiveItemConsumer::Process(const CItemPtr& /*ptrItem*/)
{
    return CNotBuiltError::Make(FXLOC, "CArchiveItemConsumer", 12);
}
