#include "Scan/CBackupOutConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CollectLineCodec.h"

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
    return int(llCode);
}

std::string CBackupOutConsumer::FormatLine(const CItem& item)
{
    std::string strLine = FXErrorUtil::Format("%s %s:%d", item.IsRegularFile() ? "file" : "folder",
                                              escapeFileName(item.GetSourceFullyQualifiedItemName()).c_str(),
                                              ReadErrorCode(item));
    // The error text goes after "#", encoded as a name is: never a line break, "#" or ":" of its
    // own that a reader could take for the code's.
    const CBagPtr ptrBag = item.PeekItemBag();
    std::string strText;
    if (ptrBag && SXScannerConfigurationBagId::idItemErrorText.TryRead(*ptrBag, strText) && !strText.empty())
    {
        strLine += "#";
        for (const char c : escapeFileName(strText))
            strLine += c == ':' ? std::string("%3A") : c == '#' ? std::string("%23") : std::string(1, c);
    }
    return strLine;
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
