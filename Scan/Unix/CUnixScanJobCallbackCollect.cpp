#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::GetOutputResources(const std::string& /*strVolume*/, std::shared_ptr<CItemConsumer>& /*ptrDirChange*/,
                                                  std::shared_ptr<CItemConsumer>& /*ptrCollect*/, std::shared_ptr<CItemEvaluator>& /*ptrEvaluator*/,
                                                  std::shared_ptr<CItemConsumer>& /*ptrAncestors*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::GetFlatCollectFile(std::shared_ptr<CItemConsumer>& /*ptrConsumer*/, ECollectType /*eType*/, int /*nIndex*/,
                                                  const std::string& /*strMode*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}
