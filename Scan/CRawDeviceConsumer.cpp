/*
 * Marks raw-device items in their item bag before passing them down the consumer chain, so that
 * later consumers can see the mark.
 */
#include "Scan/CRawDeviceConsumer.h"

#include "Platform/ScanEngine/CRawDeviceItem.h"
#include "Scan/SXScannerConfigurationBagId.h"

CRawDeviceConsumer::CRawDeviceConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId)
    : CItemConsumerChain(ptrNext, llConsumerId)
{
}

CRawDeviceConsumer::~CRawDeviceConsumer() {}

CZuError CRawDeviceConsumer::Process(const CItemPtr& ptrItem)
{
    if (ptrItem && CRawDeviceItem::IsRawDevice(*ptrItem))
        SXScannerConfigurationBagId::idItemIncludeFiles.Write(*ptrItem->GetItemBag(), true);
    // Every item is passed on, including a null one.
    return CItemConsumerChain::Process(ptrItem);
}
