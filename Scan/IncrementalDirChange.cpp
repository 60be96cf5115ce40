#include "Scan/IncrementalDirChange.h"

#include <mutex>

#include "Scan/CNotBuiltError.h"

namespace
{
std::mutex g_indexLock;
std::shared_ptr<IncrementalDirChange::IIndex> g_ptrIndex;
}  // namespace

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

void IncrementalDirChange::SetIndex(std::shared_ptr<IIndex> ptrIndex)
{
    std::lock_guard<std::mutex> guard(g_indexLock);
    g_ptrIndex = ptrIndex;
}

std::shared_ptr<IncrementalDirChange::IIndex> IncrementalDirChange::GetIndex()
{
    std::lock_guard<std::mutex> guard(g_indexLock);
    return g_ptrIndex;
}

CZuError IncrementalDirChange::CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem)
{
    std::shared_ptr<IIndex> ptrIndex = GetIndex();
    if (!ptrIndex)
        return CNotBuiltError::Make(FXLOC, "IncrementalDirChange::CheckIfProcessWithCurrentAttempt", 9);
    return ptrIndex->CheckIfProcessWithCurrentAttempt(ptrItem);
}
