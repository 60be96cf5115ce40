#include "Scan/CScanJobAnalyticsCallback.h"

#include "Scan/CNotBuiltError.h"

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

CZuError CScanJobAnalyticsCallback::AddDeletedItemsToSolr(const std::string& /*strPath*/)
{
    return CNotBuiltError::Make(FXLOC, "CScanJobAnalyticsCallback::AddDeletedItemsToSolr", 18);
}
