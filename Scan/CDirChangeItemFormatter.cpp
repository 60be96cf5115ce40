#include "Scan/CDirChangeItemFormatter.h"

#include "Base/FXErrorUtil.h"
#include "Scan/CDirChangeItemInfo.h"

CDirChangeItemFormatter::~CDirChangeItemFormatter() {}

std::string CDirChangeItemFormatter::GetFormattedData(const FVBasePtr& ptrInfo) const
{
    const CDirChangeItemInfo* pInfo = dynamic_cast<const CDirChangeItemInfo*>(ptrInfo.get());
    if (!pInfo)
        return CDirChangeItemBaseFormatter::GetFormattedData(ptrInfo);
    std::string strText = FXErrorUtil::Format("|<IS>%d|<CI>%d", pInfo->isSelected() ? 1 : 0, pInfo->GetCollectFileId());
    if (pInfo->GetBackupFrequency() != 0)
        strText += FXErrorUtil::Format("|<BFQ>%d", int(pInfo->GetBackupFrequency()));
    if (pInfo->IsACLOnly())
        strText += FXErrorUtil::Format("|<ACL>%d", 1);
    strText += CDirChangeItemBaseFormatter::GetFormattedData(ptrInfo);
    return strText;
}
