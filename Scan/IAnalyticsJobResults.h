#pragma once
#include <string>

// What the phase's report asks of a file-analytics job (type 32) after its scan: whether the data
// reached the search index, and why not. The analytics component's job implements it.
class IAnalyticsJobResults
{
public:
    virtual ~IAnalyticsJobResults() = default;

    virtual bool IfPushDataToSolrFailed() = 0;
    virtual bool IsSolrTransmitterAborted() = 0;
    virtual std::string GetSolrFailureReason() = 0;
};
