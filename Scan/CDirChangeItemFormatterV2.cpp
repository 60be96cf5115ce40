/*
 * Puts the reference time in front of the inherited record text. A reference time of 1000 gives
 * "|<RT>1000" followed by that text; other record types pass straight to the base formatter.
 */
#include "Scan/CDirChangeItemFormatterV2.h"

#include "Base/FXErrorUtil.h"
#include "Scan/CDirChangeItemInfoV2.h"

CDirChangeItemFormatterV2::~CDirChangeItemFormatterV2() {}

std::string CDirChangeItemFormatterV2::GetFormattedData(const FVBasePtr& ptrInfo) const
{
    const CDirChangeItemInfoV2* pInfo = dynamic_cast<const CDirChangeItemInfoV2*>(ptrInfo.get());
    if (!pInfo)
        return CDirChangeItemFormatter::GetFormattedData(ptrInfo);
    return FXErrorUtil::Format("|<RT>%lld", (long long)pInfo->GetRefTime().AsUnixTime()) +
           CDirChangeItemFormatter::GetFormattedData(ptrInfo);
}
