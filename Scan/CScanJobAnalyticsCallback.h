#pragma once
#include <string>

#include "Scan/CNotBuiltScanJobCallback.h"

// Callback class of file analytics (subsystem 18); not built yet: it fails clearly instead of
// running. The queries that the phase report asks are already here, virtual, answering
// "nothing happened" until the callback is built.
class CScanJobAnalyticsCallback : public CNotBuiltScanJobCallback
{
public:
    CScanJobAnalyticsCallback();
    ~CScanJobAnalyticsCallback() override;

    // True when the search-index transmitter could not be started.
    virtual bool IsSolrInitFailure();
    // Why the transmitter could not be started.
    virtual std::string GetSolrInitFailureReason();
    // True when items failed while the content was scanned.
    virtual bool IfScanFailuresEncountered();
    // Reports a deleted path to the search index; not built yet (the not-built error).
    virtual CZuError AddDeletedItemsToSolr(const std::string& strPath);
};

typedef std::shared_ptr<CScanJobAnalyticsCallback> CScanJobAnalyticsCallbackPtr;
