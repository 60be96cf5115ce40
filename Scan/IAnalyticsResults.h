#pragma once
#include <memory>
#include <string>

#include "Base/CZuError.h"

class CSolrTransmitter;

// What the scan core asks of a file-analytics or VM-indexing job's callback: the search-index
// transmitter (documents sent, for the summary), the report of deleted items to the index and
// what the phase's report tells of the transmitter's start and the scan's failures. The analytics
// component's callback implements it.
class IAnalyticsResults
{
public:
    virtual ~IAnalyticsResults() = default;

    virtual std::shared_ptr<CSolrTransmitter> GetSolrTransmitter() = 0;
    virtual CZuError AddDeletedItemsToSolr(const std::string& strPath) = 0;
    virtual bool IsSolrInitFailure() = 0;
    virtual std::string GetSolrInitFailureReason() = 0;
    virtual bool IfScanFailuresEncountered() = 0;
};
