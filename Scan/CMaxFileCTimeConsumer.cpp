/*
 * Offers the change times of walked files to the callback's running maximum while items stream
 * through the chain. The item goes on to the next consumer whether or not it raised the maximum.
 */
#include "Scan/CMaxFileCTimeConsumer.h"

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Scan/CScanJobCallback.h"

FXCriticalSection g_FileCTimeLock;

CMaxFileCTimeConsumer::CMaxFileCTimeConsumer(CScanJobCallback* pCallback, const CItemConsumerPtr& ptrNext,
                                             int64_t llUpperLimit, int64_t llConsumerId)
    : CItemConsumerChain(ptrNext, llConsumerId), m_pCallback(pCallback), m_llUpperLimit(llUpperLimit)
{
}

CMaxFileCTimeConsumer::~CMaxFileCTimeConsumer() {}

CZuError CMaxFileCTimeConsumer::Process(const CItemPtr& ptrItem)
{
    // The cast admits only CFindFirstItem objects. Folders, null and other item classes skip the
    // raise but are still passed on.
    if (m_pCallback && m_pCallback->shouldOverrideScanReftTime() && ptrItem && !ptrItem->IsFolder() &&
        dynamic_cast<CFindFirstItem*>(ptrItem.get()))
    {
        int64_t llCTime = ptrItem->GetLastChangeTime().AsUnixTime();
        // The compare-and-raise runs under g_FileCTimeLock inside the callback.
        if (m_pCallback->RaiseLargestFileCTime(llCTime, m_llUpperLimit))
            LOG(10, "using ctime %lld from '%s' as max time", (long long)llCTime,
                ptrItem->GetSourceFullyQualifiedItemName().c_str());
    }
    return CItemConsumerChain::Process(ptrItem);
}
