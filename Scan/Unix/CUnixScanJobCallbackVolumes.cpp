#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Scan/CNotBuiltError.h"

CZuError CUnixScanJobCallback::ProcessGpfsFileSets(std::list<std::string>& /*listContent*/, const bool& /*bAfterSynthFull*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::ProcessGpfsFile(const std::string& /*strPath*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::PrepareNativeSnap(std::shared_ptr<CBrindleNativeSnapManager>& /*ptrManager*/,
                                                 std::list<std::string>& /*listContent*/,
                                                 std::list<std::string>& /*listDiscovered*/)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::PrepareFileShareAutoMount(std::list<std::string>&, std::list<std::string>&,
                                                         std::list<std::string>&, std::list<std::string>&)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::PrepareFileShareAutoMount_AdHoc(const std::list<std::string>&, const std::list<std::string>&,
                                                               const std::list<std::string>&, const std::list<std::string>&,
                                                               ContentMapperAPI::Map&, std::list<std::string>&)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::DoMountFileShareAutoMount(std::list<std::string>&, ContentMapperAPI::Map&,
                                                         const ContentMapperAPIPtr&, std::list<std::string>&)
{
    return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7);
}

CZuError CUnixScanJobCallback::CleanupFileShareAutoMount() { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }
