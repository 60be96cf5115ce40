#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::GetScanStats(int& /*nResources*/, int& /*nCollectFiles*/, long long& /*llItems*/,
                                            unsigned long long& /*ullDataSize*/, unsigned long long& /*ullFolders*/,
                                            long long& /*llDeletedItems*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::GetItemFromSymLink(const std::shared_ptr<CItem>& /*ptrLink*/, std::shared_ptr<CItem>& /*ptrTarget*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}
