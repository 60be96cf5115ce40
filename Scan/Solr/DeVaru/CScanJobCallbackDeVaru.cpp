/*
 * Adds to the index callback what a single-node backup needs: a marker for the next phase and the
 * node list from which the scanner plans its workers. The list is fetched by an API object that
 * lives only for the call, so each role asked for gets its own.
 */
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
    // The blanks on both sides keep the marker a separate argument, whatever text stands before or
    // after it.
    strText += " -DeVaru ";
    return CZuError::Success();
}

CZuError CScanJobCallbackDeVaru::PrepareDeVaruBackup(const std::string& strRole, std::list<std::string>& listNodes)
{
    CBagPtr ptrBag = GetOptionsBag();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Cannot read DeVaru client id: no configuration bag");
    uint32_t uClientId = 0;
    uint64_t ullClientId = 0;
    CZuError error = SXScannerConfigurationBagId::idClientID.Read(*ptrBag, ullClientId);
    // The id must fit the 32 bits the API takes: 4294967296 is refused here, as the cast below
    // would turn it into 0.
    if (!error.IsError() && ullClientId > UINT32_MAX)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] %llu is out of range",
                                        SXScannerConfigurationBagId::idClientID.Text(), (unsigned long long)ullClientId);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read DeVaru client id");
    uClientId = uint32_t(ullClientId);
    std::string strJobResults;
    error = SXScannerConfigurationBagId::idJobResultsJob.Read(*ptrBag, strJobResults);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read job results directory");
    // This constructor takes no client name, unlike the one the scan engine uses for its own API
    // object later.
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
