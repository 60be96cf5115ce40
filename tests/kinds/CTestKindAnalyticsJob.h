#pragma once
#include <string>

#include "Scan/CScanJobAnalytics.h"
#include "kinds/CTestKindJob.h"

// The test job of an analytics kind: the transmitter's state comes from the fixture
// ("SolrAborted" with its reason, "PushFailed").
class CTestKindAnalyticsJob : public CTestKindJobT<CScanJobAnalytics>
{
public:
    explicit CTestKindAnalyticsJob(CTestKindRunPtr ptrRun);
    ~CTestKindAnalyticsJob() override;

    std::string AsString() const override { return "TestKindAnalyticsJob"; }
    bool IsSolrTransmitterAborted() override;
    std::string GetSolrFailureReason() override;
    bool IfPushDataToSolrFailed() override;
};
