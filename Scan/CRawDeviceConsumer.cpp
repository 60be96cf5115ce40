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
        ptrItem->GetItemBag()->Write(SXScannerConfigurationBagId::idItemIncludeFiles, true);
    return CItemConsumerChain::Process(ptrItem);
}
