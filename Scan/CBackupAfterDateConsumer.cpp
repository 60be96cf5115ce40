/*
 * Lets a walked item through when one of its enabled times reaches a fixed date, and otherwise
 * ends its way here by returning without calling the next link. The exemptions are tested before
 * the times.
 */
#include "Scan/CBackupAfterDateConsumer.h"

#include <algorithm>
#include <limits>

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CFindFirstItem.h"

// The date is capped at the largest int64_t before the cast, since a greater unsigned value would
// turn negative and let old items pass.
CBackupAfterDateConsumer::CBackupAfterDateConsumer(const CItemConsumerPtr& ptrNext, bool bUseMTime, bool bUseCTime,
                                                   uint64_t ullAfterDate, int64_t llConsumerId)
    : CItemConsumerChain(ptrNext, llConsumerId), m_bUseMTime(bUseMTime), m_bUseCTime(bUseCTime),
      m_afterDate(CTimeStamp::FromUnixTime(
          int64_t(std::min<uint64_t>(ullAfterDate, uint64_t(std::numeric_limits<int64_t>::max())))))
{
}

CBackupAfterDateConsumer::~CBackupAfterDateConsumer() {}

CZuError CBackupAfterDateConsumer::Process(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return CItemConsumerChain::Process(ptrItem);
    if (!dynamic_cast<CFindFirstItem*>(ptrItem.get()))
    {
        LOG(5, "Not a FFI '%s'", ptrItem->GetSourceFullyQualifiedItemName().c_str());
        return CItemConsumerChain::Process(ptrItem);
    }
    if (m_afterDate.IsClear() || ptrItem->isNewInImage())
        return CItemConsumerChain::Process(ptrItem);
    // The comparison includes the date itself: with a date of 1000, a time of 1000 passes and 999
    // does not. One enabled time is enough; with both switched off, every item that gets this far
    // is dropped.
    if ((m_bUseMTime && m_afterDate <= ptrItem->GetLastWriteTime()) ||
        (m_bUseCTime && m_afterDate <= ptrItem->GetLastChangeTime()))
        return CItemConsumerChain::Process(ptrItem);
    LOG(5, "skipping '%s' due to date filter", ptrItem->GetSourceFullyQualifiedItemName().c_str());
    return CZuError();
}
