#include "Scan/IncrementalDirChange.h"

#include "Scan/CNotBuiltError.h"

IncrementalDirChange::IncrementalDirChange() {}

IncrementalDirChange::~IncrementalDirChange() {}

CZuError IncrementalDirChange::Process(const CItemPtr& /*ptrItem*/)
{
    return CNotBuiltError::Make(FXLOC, "IncrementalDirChange", 9);
}

CZuError IncrementalDirChange::FlushBuffer()
{
    return CNotBuiltError::Make(FXLOC, "IncrementalDirChange", 9);
}
