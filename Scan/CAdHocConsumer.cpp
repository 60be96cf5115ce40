/*
 * Takes the ad-hoc decision on an item's source path, records a positive answer on the item itself
 * and hands the item to the next link whatever the outcome.
 */
#include "Scan/CAdHocConsumer.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

namespace
{
const CAdHocDecision::Texts kTexts = {
    "Filtered by SC content filter, Folder=(%s) TestString=(%s",
    "Conent is overlapping with SC. Not setting ADHOC flag, Folder=(%s) TestString=(%s)"};
}

CAdHocConsumer::CAdHocConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                               std::shared_ptr<CFilterSet> ptrContentFilter, std::shared_ptr<CFilterSet> ptrFilter,
                               const std::list<std::string>& listContent)
    : CItemConsumerChain(ptrNext, llConsumerId), m_decision(ptrContentFilter, ptrFilter, listContent)
{
}

CAdHocConsumer::~CAdHocConsumer() {}

CZuError CAdHocConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    // Only folders ask for the content-ancestor test, as a file has no content entries below it.
    // The flag is set before the item is passed on so that later links can see it.
    if (m_decision.IsAdHoc(ptrItem->GetSourceFullyQualifiedItemName(), ptrItem->IsFolder(), kTexts))
        ptrItem->SetAdHocItem(true);
    return CItemConsumerChain::Process(ptrItem);
}
