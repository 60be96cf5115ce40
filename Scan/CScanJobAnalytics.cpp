#include "Scan/CScanJobAnalytics.h"

CScanJobAnalytics::CScanJobAnalytics() : CNotBuiltScanJob("CScanJobAnalytics", 18)
{
}

CScanJobAnalytics::~CScanJobAnalytics()
{
}

bool CScanJobAnalytics::IsSolrTransmitterAborted()
{
    return false;
}

std::string CScanJobAnalytics::GetSolrFailureReason()
{
    return std::string();
}

bool CScanJobAnalytics::IfPushDataToSolrFailed()
{
    return false;
}
