/*
 * Turns each deleted item into one raw line of a collect file held jointly with its creator. A
 * missing item or file is an error, so a deletion is not dropped unnoticed.
 */
#include "Scan/CDeletedItemConsumer.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CIncrFlatCollectFile.h"

CDeletedItemConsumer::CDeletedItemConsumer(std::shared_ptr<CIncrFlatCollectFile> ptrCollectFile)
    : m_ptrCollectFile(ptrCollectFile)
{
}

CDeletedItemConsumer::~CDeletedItemConsumer() {}

CZuError CDeletedItemConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No item");
    if (!m_ptrCollectFile)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "No deleted-items collect file").Push(FXLOC, "DeletedItemConsumer");
    std::string strLine = ptrItem->IsFolder() ? "??D" : "??d";
    // Escape receives the line already holding the prefix and adds the encoded path to it, so the
    // prefix must be set first.
    CCollectLineCodec::Escape(ptrItem->GetSourceFullyQualifiedItemName(), strLine);
    CZuError error = m_ptrCollectFile->RawWriteItem(strLine, 0);
    if (error.IsError())
        return error.Push(FXLOC, "DeletedItemConsumer");
    return CZuError::Success();
}
