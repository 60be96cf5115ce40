#include "Scan/IncrementalDirChange.h"

#include <atomic>
#include <mutex>

#include "Scan/CNotBuiltError.h"

namespace
{
std::mutex g_indexLock;
std::shared_ptr<IncrementalDirChange::IIndex> g_ptrIndex;
std::atomic<bool> g_bACLOnlyBackup(false);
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

CZuError IncrementalDirChange::IIndex::CheckIfAddedToCollect(const CItemPtr&, bool&, int&, int*)
{
    return CNotBuiltError::Make(FXLOC, "IncrementalDirChange::CheckIfAddedToCollect", 9);
}

CZuError IncrementalDirChange::CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId,
                                                     int* pnACLOnly)
{
    bInDirChange = true;
    std::shared_ptr<IIndex> ptrIndex = GetIndex();
    if (!ptrIndex)
        return CNotBuiltError::Make(FXLOC, "IncrementalDirChange::CheckIfAddedToCollect", 9);
    return ptrIndex->CheckIfAddedToCollect(ptrItem, bInDirChange, nCollectId, pnACLOnly);
}

CZuError IncrementalDirChange::Init(int64_t llJobId, const std::string& strPath, std::shared_ptr<ContentMapperAPI> ptrMapper,
                                    bool bTrueUp, bool bItemInfo, bool bSecondVersion)
{
    std::shared_ptr<IIndex> ptrIndex = GetIndex();
    if (!ptrIndex)
        return CNotBuiltError::Make(FXLOC, "IncrementalDirChange::Init", 9);
    return ptrIndex->Init(llJobId, strPath, ptrMapper, bTrueUp, bItemInfo, bSecondVersion);
}

void IncrementalDirChange::SetMaxPathLength(uint32_t uBytes)
{
    std::shared_ptr<IIndex> ptrIndex = GetIndex();
    if (ptrIndex)
        ptrIndex->SetMaxPathLength(uBytes);
    else
        CNotBuiltError::Log("IncrementalDirChange::SetMaxPathLength", 9);
}

CZuError IncrementalDirChange::SetPreviousBackingFile(const std::string& strPath)
{
    std::shared_ptr<IIndex> ptrIndex = GetIndex();
    if (!ptrIndex)
        return CNotBuiltError::Make(FXLOC, "IncrementalDirChange::SetPreviousBackingFile", 9);
    return ptrIndex->SetPreviousBackingFile(strPath);
}

void IncrementalDirChange::SetIncludeFiles(bool bInclude)
{
    std::shared_ptr<IIndex> ptrIndex = GetIndex();
    if (ptrIndex)
        ptrIndex->SetIncludeFiles(bInclude);
    else
        CNotBuiltError::Log("IncrementalDirChange::SetIncludeFiles", 9);
}

void IncrementalDirChange::CloseFile()
{
    CNotBuiltError::Log("IncrementalDirChange::CloseFile", 9);
}

void IncrementalDirChange::Close()
{
    std::shared_ptr<IIndex> ptrIndex = GetIndex();
    if (ptrIndex)
        ptrIndex->Close();
    else
        CNotBuiltError::Log("IncrementalDirChange::Close", 9);
}

void IncrementalDirChange::SetACLOnlyBackupEnabled(bool bEnabled)
{
    g_bACLOnlyBackup = bEnabled;
}

bool IncrementalDirChange::IsACLOnlyBackupEnabled()
{
    return g_bACLOnlyBackup;
}
