#pragma once
#include <cstdint>

#include "Platform/ScanEngine/CItemConsumerChain.h"

// The first link of a user-centric scan (a scan that runs as the impersonated user): a walked
// entry owned by another user that the impersonated user may not read (access R_OK fails with
// EACCES) is dropped: neither evaluated, collected, recorded in the dir change nor reported
// (one level-7 line). Everything else passes on: entries of the impersonated user (whatever
// their mode), readable entries, entries failing access for another reason, and items that are
// not walk items or carry no status record. Stateless per item: any scan thread may enter.
class CUserCentricSkipConsumer : public CItemConsumerChain
{
public:
    CUserCentricSkipConsumer(const CItemConsumerPtr& ptrNext, int64_t llConsumerId, uint64_t ullImpersonatedUid);
    ~CUserCentricSkipConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

    uint64_t GetImpersonatedUid() const { return m_ullImpersonatedUid; }

private:
    uint64_t m_ullImpersonatedUid;
};
