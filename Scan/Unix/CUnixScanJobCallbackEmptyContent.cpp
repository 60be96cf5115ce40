#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::ProcessEmptyScanContent(std::list<std::string>& /*listContent*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
