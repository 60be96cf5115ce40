#include "Scan/CDirChangeItemFormatter.h"

#include "Scan/CDirChangeItemInfo.h"

CDirChangeItemFormatter::~CDirChangeItemFormatter() {}

std::string CDirChangeItemFormatter::GetFormattedData(const FVBasePtr& ptrInfo) const
{
    const CDirChangeItemInfo* pInfo = dynamic_cast<const CDirChangeItemInfo*>(ptrInfo.get());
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
    strText += CDirChangeItemBaseFormatter::GetFormattedData(ptrInfo);
    return strText;
}
