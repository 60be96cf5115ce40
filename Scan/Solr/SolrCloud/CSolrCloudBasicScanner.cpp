/*
 * Collects a scan's settings and content and passes them to the private half, which owns the sets,
 * the work units, the workers and the pool. Content paths go straight to the work-unit manager,
 * while exceptions and filters wait in sets until the work units are finalised. Settings and
 * content therefore come first, then Start, then WaitForScanToComplete. IsItemValidContent answers
 * from the finalised work units and needs no running worker.
 */
#include "Scan/Solr/SolrCloud/CSolrCloudBasicScanner.h"

#include "Platform/ScanEngine/CFilterSet.h"
#include "Platform/ScanEngine/CFilterTermTestString.h"
#include "Platform/ScanEngine/CScanPath.h"

namespace
{
// No step here reports a failure, so an empty list is a success too; the result lets the callers
// return it directly.
CZuError AddEach(const std::list<std::string>& listItems, CSolrCloudBasicScannerPrivate::ItemSet& set)
{
    for (const std::string& item : listItems)
        set.insert(item);
    return CZuError::Success();
}
}  // namespace

CSolrCloudBasicScanner::CSolrCloudBasicScanner(int64_t llJobId, const std::string& strInstance,
                                               const CScannerCallbackPtr& ptrCallback)
    : m_ptrPrivate(std::make_shared<CSolrCloudBasicScannerPrivate>(llJobId, strInstance, ptrCallback))
{
}

CSolrCloudBasicScanner::~CSolrCloudBasicScanner() {}

CZuError CSolrCloudBasicScanner::SetLogWriter(const std::shared_ptr<CLogWriter>& ptrLogWriter)
{
    m_ptrPrivate->m_ptrLogWriter = ptrLogWriter;
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::SetDiagnosticWriter(const std::shared_ptr<CLineWriter>& ptrWriter)
{
    m_ptrPrivate->m_ptrDiagnosticWriter = ptrWriter;
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::SetConfigurationBag(const CBagPtr& ptrBag)
{
    // The private half keeps the bag for the workers and the manager gets it for the work units,
    // so both have to be set together. Workers receive the bag when CreateWorkerThreads makes
    // them; a bag set after Start does not reach them.
    m_ptrPrivate->m_ptrConfigurationBag = ptrBag;
    m_ptrPrivate->m_ptrWorkUnitManager->SetConfigurationBag(ptrBag);
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::SetFollowMountPaths(bool bFollow)
{
    m_ptrPrivate->m_ptrWorkUnitManager->SetFollowMountPaths(bFollow);
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::SetAutoExcludeMountPoints(bool bExclude)
{
    m_ptrPrivate->m_ptrWorkUnitManager->SetAutoExcludeMountPoints(bExclude);
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::SetContentMapper(const std::shared_ptr<ContentMapperAPI>& ptrMapper)
{
    m_ptrPrivate->m_ptrWorkUnitManager->SetContentMapper(ptrMapper);
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::SetExcludedAttributes(uint32_t uAttributes)
{
    m_ptrPrivate->m_uExcludedAttributes = uAttributes;
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::AddLocalContentItem(const std::string& strPath)
{
    // The manager judges the path at once, so a caller such as CScanJobSolrCloudPrivate::Run can
    // report one refused entry and go on with the next.
    CZuError error = m_ptrPrivate->m_ptrWorkUnitManager->AssignLocalWorkUnit(strPath);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CSolrCloudBasicScanner::AddSourceContentItem(const std::string& strPath)
{
    CZuError error = m_ptrPrivate->m_ptrWorkUnitManager->AssignSourceWorkUnit(strPath);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CSolrCloudBasicScanner::AddContentItem(const std::string& strLocalPath, const std::string& strSourcePath)
{
    CZuError error = m_ptrPrivate->m_ptrWorkUnitManager->AssignWorkUnit(strLocalPath, strSourcePath, false);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CSolrCloudBasicScanner::AddScanContentExceptionItem(const std::string& strItem)
{
    // Only collected here. InitializeWorkUnits passes the sets on once, so an item added after
    // Initialize or Start is not handed over any more. The same holds for the filter sets below.
    m_ptrPrivate->m_contentExceptions.insert(strItem);
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::AddFilterItem(const std::string& strItem)
{
    m_ptrPrivate->m_filters.insert(strItem);
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::AddFilterExceptionItem(const std::string& strItem)
{
    m_ptrPrivate->m_filterExceptions.insert(strItem);
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::AddSystemFilterItem(const std::string& strItem)
{
    m_ptrPrivate->m_systemFilters.insert(strItem);
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::AddSystemFilterExceptionItem(const std::string& strItem)
{
    m_ptrPrivate->m_systemFilterExceptions.insert(strItem);
    return CZuError::Success();
}

CZuError CSolrCloudBasicScanner::AddScanContentExceptionItems(const std::list<std::string>& listItems)
{
    return AddEach(listItems, m_ptrPrivate->m_contentExceptions);
}

CZuError CSolrCloudBasicScanner::AddFilterItems(const std::list<std::string>& listItems)
{
    return AddEach(listItems, m_ptrPrivate->m_filters);
}

CZuError CSolrCloudBasicScanner::AddFilterExceptionItems(const std::list<std::string>& listItems)
{
    return AddEach(listItems, m_ptrPrivate->m_filterExceptions);
}

// Finalises the work units without making workers, which is enough for IsItemValidContent to judge
// paths. A later Start finds the flag set and skips this step.
CZuError CSolrCloudBasicScanner::Initialize()
{
    CZuError error = m_ptrPrivate->InitializeWorkUnits();
    return error.IsError() ? error.Push(FXLOC) : error;
}

// Each step needs the one before: workers are made from the finalised work units, and the pool is
// sized by the number of workers. The first error skips the rest.
CZuError CSolrCloudBasicScanner::Start()
{
    CZuError error = m_ptrPrivate->InitializeWorkUnits();
    if (!error.IsError())
        error = m_ptrPrivate->CreateWorkerThreads();
    if (!error.IsError())
        error = m_ptrPrivate->StartWorkThreads();
    return error.IsError() ? error.Push(FXLOC) : error;
}

// Starts the worker list as it stands, without planning from the work units, which suits a derived
// scanner that has filled the list itself. An empty list is an error.
CZuError CSolrCloudBasicScanner::StartWorkThreads()
{
    return m_ptrPrivate->StartWorkThreads();
}

// Success does not mean that the workers succeeded, since their errors are only logged. An error
// here means that no pool was started or that the wait itself failed.
CZuError CSolrCloudBasicScanner::WaitForScanToComplete()
{
    CZuError error = m_ptrPrivate->WaitForScanToComplete();
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CSolrCloudBasicScanner::DumpDiagnosticData()
{
    return m_ptrPrivate->DumpDiagnosticData();
}

CWorkUnitManagerPtr CSolrCloudBasicScanner::GetWorkUnitManager() const
{
    return m_ptrPrivate->m_ptrWorkUnitManager;
}

bool CSolrCloudBasicScanner::IsItemValidContent(const std::string& strPath) const
{
    const CWorkUnitManagerPtr& ptrManager = m_ptrPrivate->m_ptrWorkUnitManager;
    if (!ptrManager)
        return false;
    if (!m_ptrPrivate->m_bWorkUnitsFinalized)
        return true;
    const CFilterTermTestString test(strPath);
    const CWorkUnitManager::WorkUnitMap& units = ptrManager->GetWorkUnitMap();
    // Once finalised, a scanner without a first work unit has no content, so no path is valid.
    if (units.empty() || !units.begin()->second)
        return false;
    const CWorkUnitPtr& ptrUnit = units.begin()->second;
    // Inside the content: one of the unit's scan paths is the path or a folder above it.
    bool bInside = false;
    for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
    {
        // A null scan path becomes an empty root, which the next test has to skip: an empty prefix
        // would match every path.
        const std::string& root = ptrPath ? ptrPath->GetSourceScanPath() : std::string();
        // The character after the prefix has to be a separator. Root "/data/idx" takes "/data/idx"
        // and "/data/idx/a" but not "/data/idx2", whose character at index 9 is '2'. A root that
        // ends in '/' brings its own separator. A path shorter than the root already fails the
        // compare, so the index stays in range.
        if (!root.empty() && strPath.compare(0, root.size(), root) == 0 &&
            (strPath.size() == root.size() || root.back() == '/' || strPath[root.size()] == '/'))
            bInside = true;
    }
    if (!bInside)
        return false;
    // The unit's scan-content set holds the content's exceptions.
    if (CFilterSetPtr ptrExceptions = ptrUnit->GetScanContent())
        if (ptrExceptions->IsIn(7, test))
            return false;
    // A missing set excludes nothing and the check moves on; one match in a set that exists is
    // enough to refuse the path.
    if (CFilterSetPtr ptrSystem = ptrUnit->GetSystemFilters())
        if (ptrSystem->IsIn(7, test))
            return false;
    if (CFilterSetPtr ptrFilters = ptrUnit->GetFilters())
        if (ptrFilters->IsIn(7, test))
            return false;
    return true;
}
