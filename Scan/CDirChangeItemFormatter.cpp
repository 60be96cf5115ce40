#include "Scan/CDirChangeItemFormatter.h"

#include <typeinfo>

#include "Scan/CDirChangeItemInfo.h"
#include "Scan/CDirChangeItemInfoImpl.h"

CDirChangeItemFormatter::~CDirChangeItemFormatter() {}

std::string CDirChangeItemFormatter::GetFormattedData(const FVBasePtr& ptrInfo) const
{
    // The writers' own record type is told by its exact type first (one per recorded item; a
    // cast up the hierarchy compares type names).
    const FVBase* pBase = ptrInfo.get();
    const CDirChangeItemInfo* pInfo = pBase && typeid(*pBase) == typeid(CDirChangeItemInfoImpl)
                                          ? static_cast<const CDirChangeItemInfoImpl*>(pBase)
                                          : dynamic_cast<const CDirChangeItemInfo*>(pBase);
    if (!pInfo)
        return CDirChangeItemBaseFormatter::GetFormattedData(ptrInfo);
    // "|<IS>%d|<CI>%d", then "|<BFQ>%d" and "|<ACL>%d" when they apply (one record per item:
    // built without printf).
    std::string strText = pInfo->isSelected() ? "|<IS>1|<CI>" : "|<IS>0|<CI>";
    strText += std::to_string(pInfo->GetCollectFileId());
    if (pInfo->GetBackupFrequency() != 0)
        strText += "|<BFQ>" + std::to_string(int(pInfo->GetBackupFrequency()));
    if (pInfo->IsACLOnly())
        strText += "|<ACL>1";
    CDirChangeItemBaseFormatter::AppendBaseText(*pInfo, strText);
    return strText;
}
