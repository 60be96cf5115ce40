/*
 * Answers the dir-change index's questions from the change store's rows, turning the store's
 * presence flags into the return codes of the index interface. Folders and files take different
 * look-ups, and absence comes back as kNotFound. Paths the scan could not read and the roots it
 * walked are passed on to the store, which holds them for the comparison.
 */
#include "Scan/Dirchange/CSQLiteDirchangeIndex.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CSQLiteDirchangeIndex::CSQLiteDirchangeIndex(const CSQLiteDirchangePtr& ptrStore) : m_ptrStore(ptrStore) {}

CSQLiteDirchangeIndex::~CSQLiteDirchangeIndex() {}

CZuError CSQLiteDirchangeIndex::CheckIfProcessWithCurrentAttempt(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    bool bPresent = false;
    CZuError error = ptrItem->IsFolder() ? m_ptrStore->IsFolderItemPresentInCurrentDirchange(ptrItem, bPresent)
                                         : m_ptrStore->IsFileItemPresentInCurrentDirchange(ptrItem, bPresent);
    // A failed look-up is returned before the flag is examined, so that it is not mistaken for an
    // absent row.
    if (error.IsError())
        return error.Push(FXLOC);
    if (!bPresent)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    return CZuError::Success();
}

CZuError CSQLiteDirchangeIndex::Init(int64_t, const std::string&, std::shared_ptr<ContentMapperAPI>, bool, bool, bool)
{
    return CZuError::Success();
}

void CSQLiteDirchangeIndex::SetMaxPathLength(uint32_t) {}

CZuError CSQLiteDirchangeIndex::SetPreviousBackingFile(const std::string&)
{
    return CZuError::Success();
}

void CSQLiteDirchangeIndex::SetIncludeFiles(bool) {}

void CSQLiteDirchangeIndex::Close() {}

CZuError CSQLiteDirchangeIndex::CheckIfAddedToCollect(const CItemPtr& ptrItem, bool& bInDirChange, int& nCollectId,
                                                     int* pnACLOnly)
{
    // The outputs are reset before the item is checked, so they are defined on every return. The
    // collect id and the ACL flag stay 0 even on success.
    bInDirChange = false;
    nCollectId = 0;
    if (pnACLOnly)
        *pnACLOnly = 0;
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    bool bAdded = false;
    CZuError error = ptrItem->IsFolder() ? m_ptrStore->IsFolderItemPresentInCurrentDirchange(ptrItem, bInDirChange)
                                         : m_ptrStore->CheckIfItemIsAddedToCollect(ptrItem, bInDirChange, bAdded);
    if (error.IsError())
        return error.Push(FXLOC);
    // A file whose row lacks the collect mark returns kNotFound with bInDirChange true; a file
    // without a row returns the same code with bInDirChange false. bAdded stays false for a
    // folder, hence the separate test.
    if (ptrItem->IsFolder() ? !bInDirChange : !bAdded)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound);
    return CZuError::Success();
}

void CSQLiteDirchangeIndex::RecordFailedItem(const CItemPtr& ptrItem)
{
    if (ptrItem)
        m_ptrStore->RecordUnreadPath(ptrItem->GetSourceFullyQualifiedItemName());
}

void CSQLiteDirchangeIndex::KeepRecordsOutside(const std::vector<std::string>& roots)
{
    m_ptrStore->KeepEntriesOutside(roots);
}
