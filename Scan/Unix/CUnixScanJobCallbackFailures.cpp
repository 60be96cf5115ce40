#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::ReportScanFailure(const std::shared_ptr<CItem>& /*ptrItem*/, const CZuError& /*error*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }

CZuError CUnixScanJobCallback::ProcessIPhoto(const bool& /*bEnable*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
