#include "Scan/CScanJobAnalyticsCallback.h"

CScanJobAnalyticsCallback::CScanJobAnalyticsCallback() : CNotBuiltScanJobCallback("CScanJobAnalyticsCallback", 18)
{
}

CScanJobAnalyticsCallback::~CScanJobAnalyticsCallback()
{
}

bool CScanJobAnalyticsCallback::IsSolrInitFailure()
{
    return false;
}

std::string CScanJobAnalyticsCallback::GetSolrInitFailureReason()
{
    return std::string();
}

bool CScanJobAnalyticsCallback::IfScanFailuresEncountered()
{
    return false;
}
