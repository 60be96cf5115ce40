#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

bool CUnixScanJobCallback::ShouldUseThreadOutputHandler() { return false; }

CZuError CUnixScanJobCallback::GetThreadOutputHandler(const std::string& /*strVolume*/, std::shared_ptr<COutputHandler>& /*ptrHandler*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}
