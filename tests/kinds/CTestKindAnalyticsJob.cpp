/*
 * Reports the transmitter's state from the run's fixture script and keeps none itself. The
 * presence of SolrAborted means aborted and its text is the reason; PushFailed is a separate flag.
 */
#include "kinds/CTestKindAnalyticsJob.h"

CTestKindAnalyticsJob::CTestKindAnalyticsJob(CTestKindRunPtr ptrRun) : CTestKindJobT<CScanJobAnalytics>(ptrRun)
{
}

CTestKindAnalyticsJob::~CTestKindAnalyticsJob()
{
}

bool CTestKindAnalyticsJob::IsSolrTransmitterAborted()
{
    return GetTestRun()->Script().Has("SolrAborted");
}

std::string CTestKindAnalyticsJob::GetSolrFailureReason()
{
    return GetTestRun()->Script().GetText("SolrAborted");
}

bool CTestKindAnalyticsJob::IfPushDataToSolrFailed()
{
    return GetTestRun()->Script().GetBool("PushFailed");
}
