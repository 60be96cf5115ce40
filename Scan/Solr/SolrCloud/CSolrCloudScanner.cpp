/*
 * Turns the content entries of an index backup into workers and, after the scan, their results
 * into one status. AddLocalContentItem collects role names, Start creates the workers and then
 * hands them to the pool, and GetStatus goes through the same worker list. That list is shared
 * with the basic scanner, so it must be complete before the pool starts, and GetStatus must come
 * after the wait. A role that cannot be started becomes a worker that carries the failure, which
 * lets the other roles go on.
 */
#include "Scan/Solr/SolrCloud/CSolrCloudScanner.h"

#include <algorithm>
#include <regex>

#include "Base/CLogWriter.h"
#include "Base/FXWin32Error.h"
#include "Base/QDDebugFunction.h"
#include "Platform/IndexServer/CSolrCloudApi.h"
#include "Scan/Solr/SolrCloud/CBasicScannerWorkThreadSolrCloud.h"
#include "Scan/Solr/SolrCloud/CScanJobCallbackSolrCloud.h"

CSolrCloudScanner::CSolrCloudScanner(int64_t llJobId, const std::string& strInstance, const CScannerCallbackPtr& ptrCallback)
    : CSolrCloudBasicScanner(llJobId, strInstance, ptrCallback)
{
}

CSolrCloudScanner::~CSolrCloudScanner() {}

std::string CSolrCloudScanner::RoleFromContent(const std::string& strEntry)
{
    // For "x%Role%y" the first alternative removes "x%" at the start. It cannot match again
    // further on, so the second alternative removes "%y" up to the end and "Role" remains. An
    // entry without "%" comes back whole: "/R1" stays "/R1", slash included.
    static const std::regex kAroundRole("(^.*?%)|(%.*?$)", std::regex::ECMAScript);
    return std::regex_replace(strEntry, kAroundRole, "");
}

bool CSolrCloudScanner::IsRoleEntry(const std::string& strEntry)
{
    // The second search starts one past the first hit, or it would find the same "%" again. In
    // "/%R1" the first is at 1 and the search from 2 finds none, so the entry is not a role entry.
    const size_t first = strEntry.find('%');
    return first != std::string::npos && strEntry.find('%', first + 1) != std::string::npos;
}

CZuError CSolrCloudScanner::AddLocalContentItem(const std::string& strPath)
{
    const std::string strRole = RoleFromContent(strPath);
    m_listRoles.push_back(strRole);
    // The original entry is kept because the role alone no longer shows how it was written.
    // emplace leaves an existing key alone, so the first such entry for a role is the one an error
    // will quote.
    if (!IsRoleEntry(strPath))
        m_mapEntriesNotRoles.emplace(strRole, strPath);
    return CZuError::Success();
}

CZuError CSolrCloudScanner::RoleError(const std::string& strRole, CZuError error) const
{
    const auto entry = m_mapEntriesNotRoles.find(strRole);
    // Both conditions are needed: the server must not know the role, and the role must come from
    // an entry not written as one. A misspelt "/%R1%" therefore keeps the plain error.
    if (!FXErrorUtil::IsWin32(error, FXWin32::kIndexServerRoleUnknown) || entry == m_mapEntriesNotRoles.end())
        return error;
    return EntryNamesNoRole(error, entry->second);
}

CZuError CSolrCloudScanner::EntryNamesNoRole(CZuError error, const std::string& strEntry)
{
    // The role an entry like "/R1" was meant to name; none for a path of several components.
    std::string strMeant = strEntry;
    // Removing every "%" and one leading slash turns "/R1" and "/%R1" into "R1", which gives the
    // example "/%R1%". "/data/index" becomes "data/index"; the slash still in it shows a path, so
    // no example is offered.
    strMeant.erase(std::remove(strMeant.begin(), strMeant.end(), '%'), strMeant.end());
    if (!strMeant.empty() && strMeant[0] == '/')
        strMeant.erase(0, 1);
    const std::string strExample =
        strMeant.empty() || strMeant.find('/') != std::string::npos ? std::string() : " (here \"/%" + strMeant + "%\")";
    // The doubled percent signs are printed as single ones. The example contains percent signs of
    // its own, so it is passed as an argument and not made part of the format.
    return error
        .Push(FXLOC, "The content entry [%s] of the index backup names no role: an index backup's content names "
                     "roles as \"/%%<role>%%\"%s",
              strEntry.c_str(), strExample.c_str())
        .Advise(EAdvice::eContentEntryNotRole, {strEntry, strExample.empty() ? std::string() : "/%" + strMeant + "%"});
}

CZuError CSolrCloudScanner::NothingToBackUp(const std::vector<std::string>& emptyRoles)
{
    std::string strRoles;  // one sentence for each role without a node or collection
    for (const std::string& strRole : emptyRoles)
        strRoles += FXErrorUtil::Format("%sRole [%s] has no node or collection on the index server",
                                        strRoles.empty() ? "" : "; ", strRole.c_str());
    // The message names every role given, while the advice carries only the first. The test for an
    // empty list keeps front() from being called on it.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "%s; there is nothing to back up", strRoles.c_str())
        .Advise(EAdvice::eRoleEmpty, {emptyRoles.empty() ? std::string() : emptyRoles.front()});
}

CZuError CSolrCloudScanner::Initialize()
{
    return CZuError::Success();
}

CZuError CSolrCloudScanner::Start()
{
    CZuError error = CreateWorkerThreads();
    if (error.IsError())
        return error.Push(FXLOC);
    error = StartWorkThreads();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CSolrCloudScanner::WaitForScanToComplete()
{
    return CSolrCloudBasicScanner::WaitForScanToComplete();
}

CZuError CSolrCloudScanner::CreateWorkerThreads()
{
    QDDebugFunction trace(2, __PRETTY_FUNCTION__);
    CSolrCloudBasicScannerPrivatePtr ptrPrivate = GetPrivate();
    std::vector<std::string> emptyRoles;
    for (const std::string& strRole : m_listRoles)
    {
        // Declared inside the loop so that each role starts with an empty map and gets no workers
        // for the nodes of the role before it.
        MAP_NODE_TO_COLLECTION mapNodes;
        std::shared_ptr<CScanJobCallbackSolrCloud> ptrCallback =
            std::dynamic_pointer_cast<CScanJobCallbackSolrCloud>(ptrPrivate->m_ptrScannerCallback);
        if (!ptrCallback)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInternalError,
                                           "The scanner callback is not an index backup callback (CScanJobCallbackSolrCloud)");
        // A role can fail in two ways: a returned error ends the whole creation, while a start
        // failure reported here affects only this role.
        CZuError startFailure;
        CZuError error = ptrCallback->StartCloudBackup(strRole, mapNodes, &startFailure);
        if (error.IsError())
            return RoleError(strRole, error.Push(FXLOC));
        if (startFailure.IsError())
        {
            // The role is not backed up: it counts as a failed unit of the scan.
            std::shared_ptr<CBasicScannerWorkThreadSolrCloud> ptrWorker;
            int32_t nIndex = 0;
            error = NewWorker(ptrWorker, nIndex);
            if (error.IsError())
                return error;
            // Only the role and the failure are set, as there is no node or collection to scan.
            // The worker in the list is what makes GetStatus report the role.
            ptrWorker->SetRoleName(strRole);
            ptrWorker->SetStartFailure(startFailure);
            ptrPrivate->m_workers.push_back(ptrWorker);
            continue;
        }
        // Collections are counted, not nodes, because a node may come with an empty list. Two
        // nodes with 0 and 3 collections give 3 workers; two nodes with none make the role empty.
        size_t nCollections = 0;
        for (const auto& node : mapNodes)
            nCollections += node.second.size();
        if (nCollections == 0)
            emptyRoles.push_back(strRole);
        for (const auto& node : mapNodes)
            for (const CollectionInfo& collection : node.second)
            {
                std::shared_ptr<CBasicScannerWorkThreadSolrCloud> ptrWorker;
                int32_t nIndex = 0;
                // The index is the list size plus one, so each worker must be appended before the
                // next is created. With 2 workers in the list the new one gets 3.
                error = NewWorker(ptrWorker, nIndex);
                if (error.IsError())
                    return error;
                std::string strHost;
                std::shared_ptr<CSolrCloudApi> ptrApi = ptrCallback->GetSolrApi();
                error = ptrApi ? ptrApi->GetHostName(node.first, strHost)
                               : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No index server API for role [%s]", strRole.c_str());
                if (error.IsError())
                    return error.Push(FXLOC);
                // node.first is the node's client name, which is also the key used to look up its
                // host name. The worker needs both.
                ptrWorker->SetSolrServerUrl(ptrCallback->GetSolrServerUrl());
                ptrWorker->SetMetadataCollection(collection.isMetadata);
                ptrWorker->SetNodeHostName(strHost);
                ptrWorker->SetNodeClientName(node.first);
                ptrWorker->SetRoleName(strRole);
                ptrWorker->SetCollectionName(collection.name);
                error = ptrWorker->SetScannerConfigurationBag(ptrPrivate->m_ptrConfigurationBag);
                if (error.IsError())
                    return error.Push(FXLOC);
                ptrPrivate->m_workers.push_back(ptrWorker);
            }
    }
    // Nothing to back up is never a success; the roles say what is missing.
    if (ptrPrivate->m_workers.empty() && !emptyRoles.empty())
        return NothingToBackUp(emptyRoles);
    return CZuError::Success();
}

CZuError CSolrCloudScanner::GetStatus(CSolrCloudScannerStatus& status)
{
    // Assumed true until one worker without an error clears it. The other fields are only added
    // to, so the caller should pass a fresh status; failures already in it would be kept and
    // counted again.
    status.allWorkersFailed = true;
    for (const CSolrCloudBasicScannerWorkThreadPtr& ptrBase : GetPrivate()->m_workers)
    {
        std::shared_ptr<CBasicScannerWorkThreadSolrCloud> ptrWorker =
            std::dynamic_pointer_cast<CBasicScannerWorkThreadSolrCloud>(ptrBase);
        if (!ptrWorker)
            continue;
        const CZuError workerStatus = ptrWorker->GetStatus();
        if (!workerStatus.IsError())
        {
            status.allWorkersFailed = false;
            continue;
        }
        // Only the first failure in list order is kept here, which is the order of the roles and
        // not the order in which the workers failed.
        if (!status.firstFailure.IsError())
            status.firstFailure = workerStatus;
        const std::string strCollection = ptrWorker->GetCollectionName();
        // A worker for a role that could not be started has no collection, so that part is left
        // out. Otherwise the text reads like "[role:R1, collection:c1, client:n1]".
        const std::string strPart = strCollection.empty() ? std::string() : "collection:" + strCollection + ", ";
        const std::string strWorker = FXErrorUtil::Format("[role:%s, %sclient:%s]", ptrWorker->GetRoleName().c_str(), strPart.c_str(),
                                                          ptrWorker->GetNodeClientName().c_str());
        status.failedWorkers += (status.failedWorkers.empty() ? "" : ", ") + strWorker;
        status.failures.emplace_back(strWorker, workerStatus);
        const std::string strLogPart = strCollection.empty() ? std::string() : "collection [" + strCollection + "], ";
        LOG(-1, "Worker thread for the role [%s], %sclient [%s] has failed. Error [%s]", ptrWorker->GetRoleName().c_str(),
            strLogPart.c_str(), ptrWorker->GetNodeClientName().c_str(), workerStatus.AsString().c_str());
    }
    if (status.failedWorkers.empty())
        return CZuError::Success();
    // The names come from outside and may contain "%", so the text is passed as an argument and
    // never as the format.
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "%s", status.failedWorkers.c_str());
}
