/*
 * Plans the workers of a single-node index scan. For each role in turn the callback is asked for
 * the node clients, and each node found gets its own worker with the role, the node name and the
 * shared configuration bag. The first error ends the planning.
 */
#include "Scan/Solr/DeVaru/CDeVaruScanner.h"

#include <list>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Scan/Solr/DeVaru/CBasicScannerWorkThreadDeVaru.h"
#include "Scan/Solr/DeVaru/CScanJobCallbackDeVaru.h"

CDeVaruScanner::CDeVaruScanner(int64_t llJobId, const std::string& strInstance, const CScannerCallbackPtr& ptrCallback)
    : CSolrCloudScanner(llJobId, strInstance, ptrCallback)
{
    // Queued on construction, so it stands ahead of roles appended later.
    m_listRoles.push_back(kDefaultRole);
}

CDeVaruScanner::~CDeVaruScanner() {}

CZuError CDeVaruScanner::CreateWorkerThreads()
{
    QDDebugFunction trace(2, __PRETTY_FUNCTION__);
    CSolrCloudBasicScannerPrivatePtr ptrPrivate = GetPrivate();
    std::vector<std::string> emptyRoles;  // the roles without a node
    for (const std::string& strRole : m_listRoles)
    {
        std::shared_ptr<CScanJobCallbackDeVaru> ptrCallback =
            std::dynamic_pointer_cast<CScanJobCallbackDeVaru>(ptrPrivate->m_ptrScannerCallback);
        if (!ptrCallback)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Callback object is not instance of CScanJobCallbackDeVaru");
        std::list<std::string> listNodes;
        CZuError error = ptrCallback->PrepareDeVaruBackup(strRole, listNodes);
        if (error.IsError())
            return RoleError(strRole, error.Push(FXLOC));
        // A role without nodes is no error by itself. With two nodes for one role and none for the
        // next, two workers are planned and the scan goes on; the empty roles count only when
        // there is no worker at all.
        if (listNodes.empty())
            emptyRoles.push_back(strRole);
        for (const std::string& strNode : listNodes)
        {
            std::shared_ptr<CBasicScannerWorkThreadDeVaru> ptrWorker;
            int32_t nIndex = 0;
            error = NewWorker(ptrWorker, nIndex);
            if (error.IsError())
                return error;
            ptrWorker->SetNodeClientName(strNode);
            ptrWorker->SetRoleName(strRole);
            error = ptrWorker->SetScannerConfigurationBag(ptrPrivate->m_ptrConfigurationBag);
            if (error.IsError())
                return error.Push(FXLOC);
            // A worker joins the list only once it is fully set up. After an error those of
            // earlier nodes are still in the list.
            ptrPrivate->m_workers.push_back(ptrWorker);
        }
    }
    // Nothing to back up is never a success; the roles say what is missing.
    if (ptrPrivate->m_workers.empty() && !emptyRoles.empty())
        return NothingToBackUp(emptyRoles);
    return CZuError::Success();
}
