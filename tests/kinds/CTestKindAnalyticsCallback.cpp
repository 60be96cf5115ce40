/*
 * Answers the analytics callback's questions from the run's fixture script. The single key
 * SolrInitFailure gives both answers on a start failure: its presence is the failure and its text
 * the reason.
 */
#include "kinds/CTestKindAnalyticsCallback.h"

CTestKindAnalyticsCallback::CTestKindAnalyticsCallback(CTestKindRunPtr ptrRun)
    : CTestKindCallbackT<CScanJobAnalyticsCallback>(ptrRun)
{
}

CTestKindAnalyticsCallback::~CTestKindAnalyticsCallback()
{
}

bool CTestKindAnalyticsCallback::IsSolrInitFailure()
{
    return GetTestRun()->Script().Has("SolrInitFailure");
}

std::string CTestKindAnalyticsCallback::GetSolrInitFailureReason()
{
    return GetTestRun()->Script().GetText("SolrInitFailure");
}

bool CTestKindAnalyticsCallback::IfScanFailuresEncountered()
{
    return GetTestRun()->Script().GetBool("ScanFailures");
}
