#pragma once
#include <memory>
#include <string>

#include "Platform/ScanEngine/CFindFirstItem.h"

// An item the SnapDiff engine reports: a walk item built the same ways, which carries its
// CSnapDiffItemInterface (see CItem::AddInterface).
class CSnapDiffItem : public CFindFirstItem
{
public:
    CSnapDiffItem(const CBagPtr& ptrWorkUnitBag, const std::string& strPath, const struct stat& status);
    CSnapDiffItem(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath, const std::string& strSourcePath,
                  const struct stat& status);
    CSnapDiffItem(const std::shared_ptr<CItem>& ptrParent, const CBagPtr& ptrWorkUnitBag, const std::string& strPath,
                  const struct stat& status);
    ~CSnapDiffItem() override;
};

typedef std::shared_ptr<CSnapDiffItem> CSnapDiffItemPtr;
