/*
 * Backs up the index files of one collection by connecting an index-server API object to an output
 * handler. Process opens the handler, builds the API object and calls GetFiles; each listed file
 * comes back through the item callback into ScanQueryCallback and on to the base engine. The role,
 * collection, node and server settings must be in place before Process, because each step reads
 * them. The handler is closed on every path, and the first error of the scan takes precedence over
 * an error from closing.
 */
#include "Scan/Solr/SolrCloud/CSolrCloudScanEngine.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/IndexServer/CSolrCloudApi.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Scan/SXScannerConfigurationBagId.h"
#include "Scan/Solr/SolrCloud/CScanJobCallbackSolrCloud.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScanEngineItemCallback.h"

CSolrCloudScanEngine::CSolrCloudScanEngine() {}

CSolrCloudScanEngine::~CSolrCloudScanEngine() {}

// Adds the role and collection twice: in the message for the reader, and as separate advice
// parameters, so they need not be parsed out of the text.
CZuError CSolrCloudScanEngine::FilesNotGot(CZuError error, const std::string& strRole, const std::string& strCollection)
{
    return error.Push(FXLOC, "Failed to get files for the role [%s], collection [%s]", strRole.c_str(), strCollection.c_str())
        .Advise(EAdvice::eCollectionOfRole, {strRole, strCollection});
}

CZuError CSolrCloudScanEngine::Process()
{
    CZuError error = OpenOutputHandler(m_strRoleName, m_strCollectionName, m_strNodeClientName);
    if (error.IsError())
        error.Push(FXLOC, "Failed to open output handler for the role [%s], collection [%s]. Error [%s].",
                   m_strRoleName.c_str(), m_strCollectionName.c_str(), error.AsString().c_str())
            .Advise(EAdvice::eCollectionOfRole, {m_strRoleName, m_strCollectionName});
    else
    {
        std::shared_ptr<IDBBackup> ptrApi;
        error = GetSolrAPIObject(ptrApi);
        if (error.IsError())
            error.Push(FXLOC, "Failed to get solr api for the role [%s], collection [%s]", m_strRoleName.c_str(),
                       m_strCollectionName.c_str())
                .Advise(EAdvice::eCollectionOfRole, {m_strRoleName, m_strCollectionName});
        else
        {
            // The callback lives on the stack and holds a bare pointer to this engine, so it must
            // not be used after GetFiles returns.
            CSolrCloudScanEngineItemCallback callback(this);
            error = ptrApi->GetFiles(callback);
            if (error.IsError())
                error = FilesNotGot(error, m_strRoleName, m_strCollectionName);
        }
    }
    if (error.IsError())
        LOG(-1, "%s: %s", __PRETTY_FUNCTION__, error.AsString().c_str());
    // This runs after failures too, since a handler may have been opened before the step that
    // failed. The closing error is kept apart so that it cannot replace the scan's own error; it
    // is returned only when the scan succeeded.
    CZuError closeError = CloseSolrOutputHandler();
    if (error.IsError())
        return error;
    if (closeError.IsError())
        return closeError.Push(FXLOC);
    return CZuError::Success();
}

// Entered once for each listed file, from inside GetFiles. An error returned here goes back
// through the item callback to the API object.
CZuError CSolrCloudScanEngine::ScanQueryCallback(const CItemPtr& ptrItem)
{
    CZuError error = CScanEngine::ScanQueryCallback(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSolrCloudScanEngine::OpenOutputHandler(const std::string& strRole, const std::string& strCollection,
                                                 const std::string& strClient)
{
    std::shared_ptr<CScanJobCallbackSolrCloud> ptrCallback = GetCallbackAs<CScanJobCallbackSolrCloud>();
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory, "The scanner callback is not an index backup callback");
    CZuError error = ptrCallback->GetOutputHandler(strRole, strCollection, strClient, m_ptrOutputHandler);
    if (error.IsError())
        return error.Push(FXLOC);
    // The callback can report success and still leave the handler empty, so the pointer is tested
    // separately from the error.
    if (!m_ptrOutputHandler)
    {
        LOG(0, "Output handler is unconfigured");
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Output handler is unconfigured");
    }
    // The handler is already stored in the member at this point. If Initialize fails,
    // CloseSolrOutputHandler therefore still finds it, completes it and releases it.
    error = m_ptrOutputHandler->Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSolrCloudScanEngine::CloseSolrOutputHandler()
{
    if (!m_ptrOutputHandler)
        return CZuError::Success();
    // Complete needs the handler, so it comes before the release. Its error is examined only
    // afterwards; returning at once would leave the handler open.
    CZuError error = m_ptrOutputHandler->Complete();
    CloseOutputHandler();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSolrCloudScanEngine::GetSolrAPIObject(std::shared_ptr<IDBBackup>& ptrApi)
{
    LOG(1, "Solr Server URL = [%s]", m_strServerUrl.c_str());
    LOG(1, "Solr metadata collection = [%s]", m_bMetadataCollection ? "true" : "false");
    LOG(1, "Solr node host name = [%s]", m_strNodeHostName.c_str());
    LOG(1, "Solr node client name = [%s]", m_strNodeClientName.c_str());
    LOG(1, "Solr role name = [%s]", m_strRoleName.c_str());
    LOG(1, "Solr collection name = [%s]", m_strCollectionName.c_str());
    uint32_t uClientId = 0;
    // Read below takes the bag by reference, so an empty pointer has to be caught before it is
    // dereferenced.
    if (!m_ptrConfigurationBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Cannot read solr cloud client id: no configuration bag");
    CZuError error = SXScannerConfigurationBagId::idSolrCloudClientID.Read(*m_ptrConfigurationBag, uClientId);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot read solr cloud client id");
    std::shared_ptr<CScanJobCallbackSolrCloud> ptrCallback = GetCallbackAs<CScanJobCallbackSolrCloud>();
    if (!ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to obtain the object of type CScanJobCallbackSolrCloud");
    // The job control client is passed as a bare pointer, which gives the API object no share in
    // its ownership.
    std::shared_ptr<CSolrCloudApi> ptrNew =
        MakeNoThrow<CSolrCloudApi>(uClientId, m_strRoleName, ptrCallback->GetJobCtrlClient().get(), true);
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The server address, node, role and collection are all set before Initialize, so that it runs
    // on a fully configured object.
    ptrNew->SetSolrUrl(m_strServerUrl);
    ptrNew->SetNodeHostName(m_strNodeHostName);
    ptrNew->SetCurrentRole(m_strRoleName);
    ptrNew->SetCollectionName(m_strCollectionName);
    ptrNew->SetNodeClientName(m_strNodeClientName);
    ptrNew->SetMetadataCollection(m_bMetadataCollection);
    error = ptrNew->Initialize();
    if (error.IsError())
        return error.Push(FXLOC);
    // The caller's pointer is assigned only after Initialize has succeeded, so a failure never
    // hands out a half-prepared API object.
    ptrApi = ptrNew;
    return CZuError::Success();
}
