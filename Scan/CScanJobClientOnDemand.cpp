/*
 * Hands the command line to the base job unchanged and adds just a name suffix, so this job scans
 * exactly as its base class does.
 */
#include "Scan/CScanJobClientOnDemand.h"

CScanJobClientOnDemand::CScanJobClientOnDemand()
{
}

CScanJobClientOnDemand::~CScanJobClientOnDemand()
{
}

std::string CScanJobClientOnDemand::AsString() const
{
    return CScanJob::AsString() + "/ClientOnDemand";
}

CZuError CScanJobClientOnDemand::ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs)
{
    CZuError error = CScanJob::ProcessCommandLine(ptrArgs);
    if (error.IsError())
        return error.Push(FXLOC);
    return error;
}
