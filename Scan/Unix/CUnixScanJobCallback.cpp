#include "Scan/Unix/CUnixScanJobCallback.h"

#include "Base/FXCodeLocation.h"
#include "Base/auto_lock.h"
#include "Scan/CNotBuiltError.h"

CUnixScanJobCallback::CUnixScanJobCallback() {}

CUnixScanJobCallback::~CUnixScanJobCallback() {}

std::string CUnixScanJobCallback::AsString() const { return "CUnixScanJobCallback"; }

bool CUnixScanJobCallback::SupportPostProcessDirChangeInterface() const { return true; }

std::shared_ptr<CFlatCollectFileWithAncestors> CUnixScanJobCallback::GetAncestorConsumer() { return m_ptrAncestorConsumer; }

CZuError CUnixScanJobCallback::CreateStatusFile(const std::string& /*strResultsPath*/) { return CNotBuiltError::Make(FXLOC, "CUnixScanJobCallback", 7); }

std::list<std::shared_ptr<CHardLinkInterface>> CUnixScanJobCallback::GetHardLinkConsumers()
{
    auto_lock guard(m_csOutputResources);
    return m_listHardLinkConsumers;
}
