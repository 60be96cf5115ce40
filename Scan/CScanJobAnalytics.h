#pragma once
#include <string>

#include "Scan/CNotBuiltScanJob.h"

// Job class of file analytics (subsystem 18); not built yet: it fails clearly instead of running.
// The queries that the phase report asks about the search-index transmitter are already here,
// virtual, answering "nothing happened" until the job is built.
class CScanJobAnalytics : public CNotBuiltScanJob
{
public:
    CScanJobAnalytics();
    ~CScanJobAnalytics() override;

    // True when the transmitter stopped before all documents were sent.
    virtual bool IsSolrTransmitterAborted();
    // Why the transmitter stopped; may be empty.
    virtual std::string GetSolrFailureReason();
    // True when some documents could not be sent to the index.
    virtual bool IfPushDataToSolrFailed();
};

typedef std::shared_ptr<CScanJobAnalytics> CScanJobAnalyticsPtr;
