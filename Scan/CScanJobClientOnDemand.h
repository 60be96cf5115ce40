#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJob.h"

// The client on-demand job (job type 1): the scan-job base run as it is, with its own name.
class CScanJobClientOnDemand : public CScanJob
{
public:
    CScanJobClientOnDemand();
    ~CScanJobClientOnDemand() override;

    // The base name followed by "/ClientOnDemand".
    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
};

typedef std::shared_ptr<CScanJobClientOnDemand> CScanJobClientOnDemandPtr;
