#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::Compact() { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
