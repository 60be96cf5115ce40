#include "Scan/Unix/CUnixUserCentricClientScanFailureConsumer.h"

#include <cerrno>

#include "Scan/SXScannerConfigurationBagId.h"

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CItem.h"

bool CUnixUserCentricClientScanFailureConsumer::IsSkipFailedItem(const CItemPtr& ptrItem)
{
    return IsDeniedFolder(ptrItem);
}

bool CUnixUserCentricClientScanFailureConsumer::IsDeniedFolder(const CItemPtr& ptrItem)
{
    if (!ptrItem || !ptrItem->IsFolder())
        return false;
    int64_t llCode = 0;
    SXScannerConfigurationBagId::idItemErrorCode.TryRead(*ptrItem->GetItemBag(), llCode);
    if (llCode != EACCES)
        return false;
    LOG(7, "Ignoring permission denied errors for [%s]", ptrItem->GetSourceFullyQualifiedItemName().c_str());
    return true;
}
