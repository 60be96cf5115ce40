#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::GetNextPhaseArguments(std::string& /*strText*/, QDJobStrCatAction& /*action*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
