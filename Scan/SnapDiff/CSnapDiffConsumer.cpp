/*
 * Sorts each reported item by its type and passes it past the links in between to the collect file
 * at the bottom of the chain. Process first gets the dir-change consumer from
 * FindDirChangeCollectConsumer, which searches once and keeps the result under m_searchLock.
 * Changed items then go through the collect consumer and the ancestor writer, while deletions are
 * written as raw lines and are neither counted nor marked as selected here.
 */
#include "Scan/SnapDiff/CSnapDiffConsumer.h"

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFlatCollectFile.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/SnapDiff/CSnapDiffItemInterface.h"

CSnapDiffConsumer::CSnapDiffConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId)
    : CItemConsumerChain(ptrNext, llConsumerId)
{
}

CSnapDiffConsumer::~CSnapDiffConsumer() {}

CZuError CSnapDiffConsumer::FindDirChangeCollectConsumer(CDirChangeCollectItemConsumerPtr& ptrFound)
{
    // The pointer is copied to the caller while the lock is held, so threads that arrive during
    // the first search wait and then get the finished result.
    std::lock_guard<std::mutex> guard(m_searchLock);
    if (!m_ptrDirChangeCollectConsumer)
    {
        CItemConsumerPtr ptrCurrent = GetNextConsumer();
        while (ptrCurrent)
        {
            // The member itself takes the result of each cast, so it is null again after a search
            // without a match. A failure is therefore not remembered, and the next item searches
            // anew.
            m_ptrDirChangeCollectConsumer = std::dynamic_pointer_cast<CDirChangeCollectItemConsumer>(ptrCurrent);
            if (m_ptrDirChangeCollectConsumer)
                break;
            // Only a CItemConsumerChain knows its successor; any other consumer ends the walk.
            CItemConsumerChain* pChain = dynamic_cast<CItemConsumerChain*>(ptrCurrent.get());
            ptrCurrent = pChain ? pChain->GetNextConsumer() : CItemConsumerPtr();
        }
    }
    if (!m_ptrDirChangeCollectConsumer)
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "SnapDiff scan: Unable to find instance of CDirChangeCollectItemConsumer");
    ptrFound = m_ptrDirChangeCollectConsumer;
    return CZuError::Success();
}

CZuError CSnapDiffConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    CDirChangeCollectItemConsumerPtr ptrDirChangeCollect;
    CZuError error = FindDirChangeCollectConsumer(ptrDirChangeCollect);
    if (error.IsError())
        return error.Push(FXLOC);

    // An item that carries no SnapDiff interface is handled as changed, so it is backed up rather
    // than dropped.
    int32_t nType = CSnapDiffItemInterface::kChanged;
    if (const CSnapDiffItemInterface* pInterface =
            dynamic_cast<const CSnapDiffItemInterface*>(ptrItem->GetInterface(CSnapDiffItemInterface::kInterfaceId)))
        nType = pInterface->GetItemType();

    const CItemConsumerPtr& ptrCollect = ptrDirChangeCollect->GetCollectConsumer();
    if (nType == CSnapDiffItemInterface::kChanged)
    {
        if (!ptrCollect)
            return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "SnapDiff scan: failed to process SnapDiff item interface");
        error = ptrCollect->Process(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC);
        // Counting and selecting wait until the collect consumer has accepted the item, so a
        // failed write leaves neither mark. The ancestor writer comes last and is optional; if it
        // fails, the item is already collected and counted.
        ptrCollect->IncrementProcessedItemsCount();
        ptrItem->setSelected();
        const CItemConsumerPtr& ptrAncestors = ptrDirChangeCollect->GetAncestorConsumer();
        if (ptrAncestors)
        {
            error = ptrAncestors->Process(ptrItem);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        return CZuError::Success();
    }

    const std::string& strName = ptrItem->GetSourceFullyQualifiedItemName();
    if (nType != CSnapDiffItemInterface::kDeletedFile && nType != CSnapDiffItemInterface::kDeletedFolder)
    {
        // Only changes and deletions have a meaning for the next phase: anything else would be
        // taken for an item to back up.
        LOG(-1, "SnapDiff scan: item [%s] of unknown type %d skipped", strName.c_str(), int(nType));
        // Success is returned so that one odd item doesn't stop the scan of the volume.
        return CZuError::Success();
    }
    LOG(5, "File name for deleltion: %s", strName.c_str());
    // Raw lines can be written only to a flat collect file. The cast also gives null when there is
    // no collect consumer, so the next test covers both cases.
    CFlatCollectFile* pCollectFile = dynamic_cast<CFlatCollectFile*>(ptrCollect.get());
    if (strName.empty() || !pCollectFile)
    {
        LOG(-1, "This is an error condition");
        return FXErrorUtil::ErrorErrNo(FXLOC, EINVAL, "SnapDiff scan: failed to process SnapDiff item interface");
    }
    std::string strLine = nType == CSnapDiffItemInterface::kDeletedFile ? "??d" : "??D";
    CCollectLineCodec::Escape(strName, strLine);
    error = pCollectFile->RawWriteItem(strLine, 0);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
