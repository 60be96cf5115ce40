/*
 * Turns a failed item into one text line and appends it to the failures file. Process refuses a
 * null item, FormatLine gathers kind, path, code and optional text from the item and its bag, and
 * the inherited RawWriteItem writes the result. A write error goes back to the caller.
 */
#include "Scan/CBackupOutConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFailureListLine.h"
#include "Platform/ScanEngine/CItem.h"

namespace
{
// The code of an item that carries none.
const int kMissingErrorCode = FXWin32::kOutOfMemory;
}  // namespace

CBackupOutConsumer::CBackupOutConsumer(const std::string& strFileName, const std::string& strMode)
    : CFlatCollectFile(0, strFileName, strMode)
{
}

CBackupOutConsumer::~CBackupOutConsumer() {}

int CBackupOutConsumer::ReadErrorCode(const CItem& item)
{
    // Read wide: errno values are stored signed, Win32 numbers unsigned.
    int64_t llCode = 0;
    if (SXScannerConfigurationBagId::idItemErrorCode.Read(*item.GetItemBag(), llCode).IsError())
        return kMissingErrorCode;
    // Narrowing keeps the low 32 bits: -5 stays -5, while the unsigned 2147942405 is written as
    // -2147024891.
    return int(llCode);
}

std::string CBackupOutConsumer::FormatLine(const CItem& item)
{
    const CBagPtr ptrBag = item.PeekItemBag();
    std::string strText;
    // The text is optional; with no bag or no text, strText stays empty and the line is still
    // written.
    if (ptrBag)
        SXScannerConfigurationBagId::idItemErrorText.TryRead(*ptrBag, strText);
    return CFailureListLine::Format(item.IsRegularFile() ? "file" : "folder", item.GetSourceFullyQualifiedItemName(),
                                    ReadErrorCode(item), strText);
}

CZuError CBackupOutConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "no item");
    CZuError error = RawWriteItem(FormatLine(*ptrItem), 0);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
