#pragma once
#include <cstdint>
#include <memory>

#include "Base/CTimeStamp.h"
#include "Platform/ScanEngine/CItemConsumerChain.h"

// Drops walked items whose enabled times (modification, change) all lie before the back-up-after
// date; items new in the image always pass, and so does every item when the date is 0. Items that
// do not come from a directory walk pass untouched. Keeps no state per item: no lock needed.
class CBackupAfterDateConsumer : public CItemConsumerChain
{
public:
    CBackupAfterDateConsumer(const CItemConsumerPtr& ptrNext, bool bUseMTime, bool bUseCTime,
                             uint64_t ullAfterDate, int64_t llConsumerId);
    ~CBackupAfterDateConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    const CTimeStamp& GetAfterDate() const { return m_afterDate; }

private:
    bool m_bUseMTime;
    bool m_bUseCTime;
    CTimeStamp m_afterDate;
};
