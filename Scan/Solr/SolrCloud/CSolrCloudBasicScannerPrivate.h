#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/CLineWriter.h"
#include "Base/CLogWriter.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Platform/ScanEngine/QdThreadPool.h"
#include "Scan/Solr/SolrCloud/CSolrCloudBasicScannerWorkThread.h"

// The state of a basic scanner and its worker pool: writers, bag, job, callback, the content
// lists for the work-unit manager, and the workers. The workers and lists are written only before
// the pool starts; the workers' results are read only after the wait.
class CSolrCloudBasicScannerPrivate
{
public:
    typedef std::set<std::string, __less_fscase_cmp> ItemSet;

    CSolrCloudBasicScannerPrivate(int64_t llJobId, const std::string& strInstance, const CScannerCallbackPtr& ptrCallback);
    ~CSolrCloudBasicScannerPrivate();

    CZuError InitializeWorkUnits();
    // One worker per physical-media work unit, in map order.
    CZuError CreateWorkerThreads();
    // Hands every worker to a new pool. A worker that cannot be handed over ends the start, after
    // the workers already handed over have finished.
    CZuError StartWorkThreads();
    CZuError WaitForScanToComplete();
    CZuError DumpDiagnosticData();
    // The pool's entry: runs the worker found at the address.
    static void* RunStub(void* pArgument);

    std::shared_ptr<CLogWriter> m_ptrLogWriter;
    std::shared_ptr<CLineWriter> m_ptrDiagnosticWriter;
    CBagPtr m_ptrConfigurationBag;
    int64_t m_llJobId;
    std::string m_strInstance;
    CScannerCallbackPtr m_ptrScannerCallback;
    uint32_t m_uExcludedAttributes;
    CWorkUnitManagerPtr m_ptrWorkUnitManager;
    bool m_bWorkUnitsFinalized;
    ItemSet m_contentExceptions;
    ItemSet m_filters;
    ItemSet m_filterExceptions;
    ItemSet m_systemFilters;
    ItemSet m_systemFilterExceptions;
    std::shared_ptr<QdThreadPool> m_ptrThreadPool;
    uint64_t m_ullWorkerCount;
    std::vector<CSolrCloudBasicScannerWorkThreadPtr> m_workers;
};

typedef std::shared_ptr<CSolrCloudBasicScannerPrivate> CSolrCloudBasicScannerPrivatePtr;
