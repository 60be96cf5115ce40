#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::CreateAndAddHardLinkConsumer(int /*nIndex*/, std::shared_ptr<CItemConsumer>& /*ptrChain*/)
{
    return CNotBuiltError::Make(FXLOC, "CHardLinkInterface", 10);
}
