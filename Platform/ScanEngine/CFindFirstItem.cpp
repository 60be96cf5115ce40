/*
 * Builds walk items: the base CItem takes the bag and the paths, then the constructor body stores
 * the status record, if there is one, through SetStatData.
 */
#include "Platform/ScanEngine/CFindFirstItem.h"

CFindFirstItem::CFindFirstItem(const CBagPtr& ptrWorkUnitBag, const std::string& strPath, const struct stat& status)
    : CItem(ptrWorkUnitBag, strPath)
{
    SetStatData(status);
}

CFindFirstItem::CFindFirstItem(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath,
                               const std::string& strSourcePath, const struct stat& status)
    : CItem(ptrWorkUnitBag, strLocalPath, strSourcePath)
{
    SetStatData(status);
}

CFindFirstItem::CFindFirstItem(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath,
                               const std::string& strSourcePath, const FXFile::CFileData& fileData)
    : CItem(ptrWorkUnitBag, strLocalPath, strSourcePath)
{
    // In a state other than 1 the status is not taken over, so check HasStatData() before using
    // the raw record.
    if (fileData.getState() == 1)
        SetStatData(fileData.getStatus());
}

CFindFirstItem::CFindFirstItem(const std::shared_ptr<CItem>& ptrParent, const CBagPtr& ptrWorkUnitBag,
                               const std::string& strPath, const struct stat& status)
    : CItem(ptrWorkUnitBag, strPath)
{
    SetStatData(status);
    // A null parent is accepted and leaves the parent file id unset; the parent is only read here,
    // not kept.
    if (ptrParent)
        SetParentFileId(ptrParent->GetFileId());
}

CFindFirstItem::~CFindFirstItem() {}
