#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::ProcessGpfsFileSets(std::list<std::string>& /*listFileSets*/, const bool& /*bUseSnapshot*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }

CZuError CUnixScanJobCallback::PrepareNativeSnap(std::shared_ptr<CBrindleNativeSnapManager> /*ptrManager*/, std::list<std::string>& /*listPaths*/,
                                                 std::list<std::string>& /*listSnapPaths*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::PrepareFileShareAutoMount() { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
CZuError CUnixScanJobCallback::DoMountFileShareAutoMount() { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
CZuError CUnixScanJobCallback::PrepareFileShareAutoMount_AdHoc() { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
CZuError CUnixScanJobCallback::CleanupFileShareAutoMount() { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
