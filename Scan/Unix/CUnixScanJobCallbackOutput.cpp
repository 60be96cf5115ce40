#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::GetOutputHandler(const std::string& /*strVolume*/, std::shared_ptr<COutputHandler>& /*ptrHandler*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::CreateAncestorConsumer(std::shared_ptr<CFlatCollectFileWithAncestors>& /*ptrConsumer*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::CreateAndAddAppleDoubleConsumer(const std::string& /*strVolume*/, std::shared_ptr<CItemConsumer>& /*ptrChain*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}
