#include "Scan/Solr/DeVaru/CScanJobCallbackDeVaru.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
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
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Cannot read DeVaru client id: no configuration bag");
    uint32_t uClientId = 0;
    CZuError error = ptrBag->Read(SXScannerConfigurationBagId::idClientID, uClientId);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read DeVaru client id");
    std::string strJobResults;
    error = ptrBag->Read(SXScannerConfigurationBagId::idJobResultsJob, strJobResults);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read job results directory");
    std::shared_ptr<CDeVaruApi> ptrApi =
        MakeNoThrow<CDeVaruApi>(uClientId, strJobResults, strRole, std::string(), m_ptrJobCtrlClient.get());
    if (!ptrApi)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    error = ptrApi->Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    error = ptrApi->GetNodeList(listNodes);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
