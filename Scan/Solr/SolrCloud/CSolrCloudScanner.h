#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/Solr/SolrCloud/CSolrCloudBasicScanner.h"
#include "Scan/Solr/SolrCloud/CSolrCloudScannerStatus.h"

// The scanner of SolrCloud index backups. Every content entry names a role; at the start the
// scan callback names each role's nodes and their collections, and one worker per role, node and
// collection runs on the basic scanner's pool. After the wait, GetStatus tells which workers
// failed. All operations run on the job's thread.
class CSolrCloudScanner : public CSolrCloudBasicScanner
{
public:
    CSolrCloudScanner(int64_t llJobId, const std::string& strInstance, const CScannerCallbackPtr& ptrCallback);
    ~CSolrCloudScanner() override;

    // The role of a content entry: everything up to and including the first "%" and everything
    // from the next "%" on is removed ("%Role%", "x%Role%y" and "Role" all give "Role").
    static std::string RoleFromContent(const std::string& strEntry);
    // Whether a content entry names its role the way an index backup's content does, between two
    // "%" ("/%R1%"); "/R1" and "/%R1" do not.
    static bool IsRoleEntry(const std::string& strEntry);

    CZuError AddLocalContentItem(const std::string& strPath) override;
    CZuError Initialize() override;
    CZuError Start() override;
    CZuError WaitForScanToComplete() override;
    // Fills the status from the workers; Win32 774 with the failed-worker text when any failed.
    virtual CZuError GetStatus(CSolrCloudScannerStatus& status);
    // One worker per role, node and collection (a role the index server refuses to start gets one
    // that fails at once). When no role has a node or collection, fails with Win32 87 naming them.
    virtual CZuError CreateWorkerThreads();

    const std::list<std::string>& GetRoles() const { return m_listRoles; }

    // The error of a role the index server does not know that the content entry `strEntry` (a
    // folder, "/R1") was taken for: it says how the content names roles.
    static CZuError EntryNamesNoRole(CZuError error, const std::string& strEntry);
    // Win32 87 naming the roles without a node or collection: there is nothing to back up.
    static CZuError NothingToBackUp(const std::vector<std::string>& emptyRoles);

protected:
    // The error of a role the index server does not know: when the role comes from a content entry
    // not written as a role entry (a folder, "/R1"), it also says how the content names roles, so
    // that the person does not add a role named after the entry. Any other error as it is.
    CZuError RoleError(const std::string& strRole, CZuError error) const;

    // A new worker of the pool's list, index = its place, set up for the job (not yet appended).
    template <typename TWorker>
    CZuError NewWorker(std::shared_ptr<TWorker>& ptrWorker, int32_t& nIndex);

    std::list<std::string> m_listRoles;
    // The content entries that are not role entries, by the role taken from them.
    std::map<std::string, std::string> m_mapEntriesNotRoles;
};

template <typename TWorker>
CZuError CSolrCloudScanner::NewWorker(std::shared_ptr<TWorker>& ptrWorker, int32_t& nIndex)
{
    CSolrCloudBasicScannerPrivatePtr ptrPrivate = GetPrivate();
    ptrWorker = MakeNoThrow<TWorker>();
    if (!ptrWorker)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    FXErrorUtil::Ignore(ptrWorker->SetLogWriter(ptrPrivate->m_ptrLogWriter), FXLOC, "storing a pointer cannot fail");
    nIndex = int32_t(ptrPrivate->m_workers.size()) + 1;
    CZuError error = ptrWorker->InitializeObject(ptrPrivate->m_llJobId, ptrPrivate->m_strInstance, nIndex,
                                                 ptrPrivate->m_ptrScannerCallback);
    if (error.IsError())
        return error.Push(FXLOC, "Scanner work thread initialization failed, ThreadIndex=[%d]", nIndex);
    return CZuError::Success();
}
