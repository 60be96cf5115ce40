#pragma once
#include <cstdint>

#include "Platform/ScanEngine/CItemConsumerChain.h"

class CFindFirstItem;
class CScanJobCallback;

// Tells the callback about every symbolic link the walk brings (OnSymLink: its target is scanned
// later) and passes every item on. Raw-device items pass untouched.
//
// A link the owner rule refuses to follow (OnSymLink answers Win32 5, its own text the rule's
// words, CLinkOwnerRule) is a scan failure of the link, listed in those words with EACCES, as a
// content path reached through such a link is: the job was asked to follow links, and what the
// link leads to is not backed up. The link itself goes on as an item. A refusal that cannot be
// listed is the item's error.
class CSymLinkConsumer : public CItemConsumerChain
{
public:
    CSymLinkConsumer(CScanJobCallback* pCallback, const CItemConsumerPtr& ptrNext, int64_t llConsumerId);
    ~CSymLinkConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

private:
    CZuError ReportRefused(const CFindFirstItem& link, const CZuError& refusal);

    CScanJobCallback* m_pCallback;
};
