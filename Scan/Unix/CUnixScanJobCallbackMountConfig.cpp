#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::CreateMountConfigFile() { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
