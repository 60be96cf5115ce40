/*
 * Passes an item on to two targets unless it is already selected: the item itself goes to the
 * first, then a collect line built from its path and size goes to the second. When all consumers
 * apply, the chain handles the item beforehand, and an error there ends the call with neither
 * target written.
 */
#include "Scan/CPostProcessConsumer.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

namespace
{
CZuError LogAndReturn(CZuError error)
{
    LOG(-1, "%s: %s", error.AsString(eErrorOutputText).c_str(), error.AsString().c_str());
    return error;
}
}  // namespace

CPostProcessConsumer::CPostProcessConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId,
                                           const Targets& targets, bool bApplyAllConsumers)
    : CItemConsumerChain(ptrNext, llConsumerId), m_targets(targets), m_bApplyAllConsumers(bApplyAllConsumers)
{
}

CPostProcessConsumer::~CPostProcessConsumer() {}

CZuError CPostProcessConsumer::Process(const CItemPtr& ptrItem, uint64_t ullSize, const std::string& strPath)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item for [%s]", strPath.c_str());
    const std::string& strSource = ptrItem->GetSourceFullyQualifiedItemName();
    LOG(5, "Handle via PostProcessConsumer [%s]", strSource.c_str());
    if (m_bApplyAllConsumers)
    {
        CZuError error = CItemConsumerChain::Process(ptrItem);
        if (error.IsError())
            return LogAndReturn(error.Push(FXLOC, "Can't process [%s]", strSource.c_str()));
    }
    // Tested after the chain ran, so an item selected there is not written here either.
    if (ptrItem->isSelected())
        return CZuError();

    LOG(7, "Item [%s] handled as a regular file.", strSource.c_str());
    // Marked before the writes, so a repeated call for this item adds no second line.
    ptrItem->setSelected();
    // Both targets are checked before either is used, so a missing second one leaves no entry in
    // the first alone.
    if (!m_targets.first || !m_targets.second)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Can't find consumer for [%s]", strPath.c_str());
    // If this fails, no collect line is written.
    CZuError error = m_targets.first->Process(ptrItem);
    if (error.IsError())
        return LogAndReturn(error.Push(FXLOC, "Error while writing %s to dirChange", strPath.c_str()));
    // The ordinary collect line: start characters, the escaped path, "|" and the size in decimal.
    std::string strLine;
    CCollectLineCodec::AppendItemLine(strLine, CCollectLineCodec::kOrdinaryStart, strPath, true, ullSize);
    error = m_targets.second->RawWriteItem(strLine, ullSize);
    if (error.IsError())
        return LogAndReturn(error.Push(FXLOC, "Error while writing %s to Collect", strPath.c_str()));
    return CZuError();
}
