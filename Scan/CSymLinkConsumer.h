#pragma once
#include <cstdint>

#include "Platform/ScanEngine/CItemConsumerChain.h"

class CFindFirstItem;
class CScanJobCallback;

// Tells the callback about every symbolic link the walk brings (OnSymLink: its target is scanned
// later) and passes every item on. Raw-device items pass untouched.
//
// A link whose target OnSymLink cannot queue is a scan failure of the link, listed in the words
// of OnSymLink's answer: the job was asked to follow links, and what the link leads to is not
// backed up. A link the owner rule refuses to follow (Win32 5, its own text the rule's words,
// CLinkOwnerRule) is listed with EACCES, as a content path reached through such a link is; a link
// whose target does not exist (Win32 3) with ENOENT, so the failure names the link, not the
// missing target; any other cause with its errno (EIO when it has none). The link itself goes on
// as an item. A failure that cannot be listed is the item's error.
class CSymLinkConsumer : public CItemConsumerChain
{
public:
    CSymLinkConsumer(CScanJobCallback* pCallback, const CItemConsumerPtr& ptrNext, int64_t llConsumerId);
    ~CSymLinkConsumer() override;

    CZuError Process(const CItemPtr& ptrItem) override;

private:
    // The code a failure of the link is listed with.
    static int FailureCode(const CZuError& cause);
    // Lists the link with the scan failures: code nCode, the cause's first text as the text.
    CZuError ReportLinkFailure(const CFindFirstItem& link, const CZuError& cause, int nCode);

    CScanJobCallback* m_pCallback;
};
