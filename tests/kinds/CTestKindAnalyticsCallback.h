#pragma once
#include <string>

#include "Scan/CScanJobAnalyticsCallback.h"
#include "kinds/CTestKindCallback.h"

// The test callback of an analytics kind: transmitter start failure ("SolrInitFailure" with its
// reason) and item failures ("ScanFailures") come from the fixture.
class CTestKindAnalyticsCallback : public CTestKindCallbackT<CScanJobAnalyticsCallback>
{
public:
    explicit CTestKindAnalyticsCallback(CTestKindRunPtr ptrRun);
    ~CTestKindAnalyticsCallback() override;

    std::string AsString() const override { return "TestKindAnalyticsCallback"; }
    bool IsSolrInitFailure() override;
    std::string GetSolrInitFailureReason() override;
    bool IfScanFailuresEncountered() override;
};
