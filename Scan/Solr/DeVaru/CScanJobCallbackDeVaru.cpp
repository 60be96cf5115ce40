#include "Scan/Solr/DeVaru/CScanJobCallbackDeVaru.h"

#include "Base/FXErrorUtil.h"
#include "Base/MakeNoThrow.h"
#include "Platform/IndexServer/CDeVaruApi.h"
#include "Scan/SXScannerConfigurationBagId.h"

CScanJobCallbackDeVaru::CScanJobCallbackDeVaru() {}

CScanJobCallbackDeVaru::~CScanJobCallbackDeVaru() {}

CZuError CScanJobCallbackDeVaru::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    CZuError error = CUnixScanJobCallback::GetNextPhaseArguments(strText, action);
    if (error.IsError())
        return error.Push(FXLOC);
    strText += " -DeVaru ";
    return CZuError::Success();
}

CZuError CScanJobCallbackDeVaru::PrepareDeVaruBackup(const std::string& strRole, std::list<std::string>& listNodes)
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, 1627, "Cannot read DeVaru client id: no configuration bag");
    uint32_t uClientId = 0;
    CZuError error = SXScannerConfigurationBagId::idClientID.Read(*ptrBag, uClientId);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read DeVaru client id");
    std::string strJobResults;
    error = SXScannerConfigurationBagId::idJobResultsJob.Read(*ptrBag, strJobResults);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read job results directory");
    std::shared_ptr<CDeVaruApi> ptrApi =
        MakeNoThrow<CDeVaruApi>(uClientId, strJobResults, strRole, std::string(), m_ptrJobCtrlClient.get());
    if (!ptrApi)
        return FXErrorUtil::ErrorWin32(FXLOC, 14);
    error = ptrApi->Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    error = ptrApi->GetNodeList(listNodes);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
