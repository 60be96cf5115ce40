/*
 * Passes its arguments on to CFindFirstItem and adds no state of its own; what kind of change an
 * item stands for is attached after construction.
 */
#include "Scan/SnapDiff/CSnapDiffItem.h"

CSnapDiffItem::CSnapDiffItem(const CBagPtr& ptrWorkUnitBag, const std::string& strPath, const struct stat& status)
    : CFindFirstItem(ptrWorkUnitBag, strPath, status)
{
}

// The form CChangeSink uses: the path on this machine and the path at the source are kept apart.
CSnapDiffItem::CSnapDiffItem(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath, const std::string& strSourcePath,
                             const struct stat& status)
    : CFindFirstItem(ptrWorkUnitBag, strLocalPath, strSourcePath, status)
{
}

CSnapDiffItem::CSnapDiffItem(const std::shared_ptr<CItem>& ptrParent, const CBagPtr& ptrWorkUnitBag, const std::string& strPath,
                             const struct stat& status)
    : CFindFirstItem(ptrParent, ptrWorkUnitBag, strPath, status)
{
}

CSnapDiffItem::~CSnapDiffItem() {}
