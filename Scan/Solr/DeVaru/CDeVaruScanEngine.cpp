/*
 * Builds the index API object through which a single-node scan engine reaches one role on one node
 * client. The client id, client name and job results directory come from the configuration bag,
 * the role and node from the worker, and the job control client from the callback. The bag and the
 * callback must therefore be set before the call.
 */
#include "Scan/Solr/DeVaru/CDeVaruScanEngine.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/IndexServer/CDeVaruApi.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Solr/SolrCloud/CScanJobCallbackSolrCloud.h"

CDeVaruScanEngine::CDeVaruScanEngine() {}

CDeVaruScanEngine::~CDeVaruScanEngine() {}

CZuError CDeVaruScanEngine::GetSolrAPIObject(std::shared_ptr<IDBBackup>& ptrApi)
{
    LOG(1, "Solr metadata collection = [%s]", m_bMetadataCollection ? "true" : "false");
    LOG(1, "Solr node client name = [%s]", m_strNodeClientName.c_str());
    LOG(1, "Solr role name = [%s]", m_strRoleName.c_str());
    if (!m_ptrConfigurationBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Cannot read DeVaru client id: no configuration bag");
    uint32_t uClientId = 0;
    std::string strClientName;
    std::string strJobResults;
    uint64_t ullClientId = 0;
    CZuError error = SXScannerConfigurationBagId::idClientID.Read(*m_ptrConfigurationBag, ullClientId);
    // The bag yields 64 bits but the API takes 32. 4294967295 still passes, while 4294967296
    // becomes an error instead of being cut to 0 by the cast below.
    if (!error.IsError() && ullClientId > UINT32_MAX)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "[%s] %llu is out of range",
                                        SXScannerConfigurationBagId::idClientID.Text(), (unsigned long long)ullClientId);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read DeVaru client id");
    uClientId = uint32_t(ullClientId);
    error = SXScannerConfigurationBagId::idClientName.Read(*m_ptrConfigurationBag, strClientName);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read physical client name");
    error = SXScannerConfigurationBagId::idJobResultsJob.Read(*m_ptrConfigurationBag, strJobResults);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read job results directory");
    // The single-node callback derives from this class, so the cast accepts it as well.
    std::shared_ptr<CScanJobCallbackSolrCloud> ptrCallback = GetCallbackAs<CScanJobCallbackSolrCloud>();
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to obtain the object of type CScanJobCallbackSolrCloud");
    // The job control client is passed as a raw pointer, so this call gives the API no share in
    // its ownership.
    std::shared_ptr<CDeVaruApi> ptrNew = MakeNoThrow<CDeVaruApi>(uClientId, strClientName, strJobResults, m_strRoleName,
                                                                 m_strNodeClientName, ptrCallback->GetJobCtrlClient().get());
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    error = ptrNew->Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    ptrNew->SetCurrentRole(m_strRoleName);
    ptrNew->SetMetadataCollection(m_bMetadataCollection);
    // Assigned only after Initialize has succeeded, so on an error the caller's pointer stays as
    // it was.
    ptrApi = ptrNew;
    return CZuError::Success();
}
