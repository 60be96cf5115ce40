/*
 * Turns finalised work units into workers and runs each worker as one job of a thread pool. The
 * order is InitializeWorkUnits, CreateWorkerThreads, StartWorkThreads, WaitForScanToComplete; a
 * derived scanner may fill m_workers in its own way before the start. The pool works on pointers
 * into m_workers, so the list has to stay unchanged until the wait returns. Worker errors end in
 * the log and do not reach the waiting caller.
 */
#include "Scan/Solr/SolrCloud/CSolrCloudBasicScannerPrivate.h"

#include <cerrno>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Base/QDDebugFunction.h"

CSolrCloudBasicScannerPrivate::CSolrCloudBasicScannerPrivate(int64_t llJobId, const std::string& strInstance,
                                                             const CScannerCallbackPtr& ptrCallback)
    : m_ptrConfigurationBag(std::make_shared<CBag>()), m_llJobId(llJobId), m_strInstance(strInstance),
      m_ptrScannerCallback(ptrCallback), m_uExcludedAttributes(0),
      m_ptrWorkUnitManager(std::make_shared<CWorkUnitManager>(llJobId)), m_bWorkUnitsFinalized(false),
      m_ullWorkerCount(0)
{
    // The manager and the private half begin with the same bag, so neither is without one if
    // SetConfigurationBag is not called.
    m_ptrWorkUnitManager->SetConfigurationBag(m_ptrConfigurationBag);
}

CSolrCloudBasicScannerPrivate::~CSolrCloudBasicScannerPrivate()
{
    // The pool waits for every job handed over before the workers it points at go away.
    m_ptrThreadPool.reset();
}

CZuError CSolrCloudBasicScannerPrivate::InitializeWorkUnits()
{
    if (m_bWorkUnitsFinalized)
        return CZuError::Success();
    CZuError error = m_ptrWorkUnitManager->FinalizeWorkUnits(m_contentExceptions, m_filters, m_filterExceptions,
                                                              m_systemFilters, m_systemFilterExceptions);
    if (error.IsError())
        return error.Push(FXLOC);
    // Set only after success: a failed finalisation is tried again on the next call, a finished
    // one is not repeated.
    m_bWorkUnitsFinalized = true;
    return CZuError::Success();
}

CZuError CSolrCloudBasicScannerPrivate::CreateWorkerThreads()
{
    for (const auto& entry : m_ptrWorkUnitManager->GetPhysicalMediaVolumeWorkUnitMap())
    {
        CSolrCloudBasicScannerWorkThreadPtr ptrWorker = MakeNoThrow<CSolrCloudBasicScannerWorkThread>();
        if (!ptrWorker)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        FXErrorUtil::Ignore(ptrWorker->SetLogWriter(m_ptrLogWriter), FXLOC, "storing a pointer cannot fail");
        // Indexes start at 1: the first worker, made while the list is empty, gets 1 and the third
        // gets 3.
        const int32_t nIndex = int32_t(m_workers.size()) + 1;
        CZuError error = ptrWorker->InitializeObject(m_llJobId, m_strInstance, nIndex, m_ptrScannerCallback);
        if (error.IsError())
            return error.Push(FXLOC, "Scanner work thread initialization failed, ThreadIndex=[%d]", nIndex);
        error = ptrWorker->SetScannerConfigurationBag(m_ptrConfigurationBag);
        if (!error.IsError())
            error = ptrWorker->SetPhysicalMediaWorkUnit(entry.second);
        if (error.IsError())
            return error.Push(FXLOC);
        // Added only when fully set up, so an error above leaves no half-initialised worker in the
        // list. Workers added in earlier rounds stay.
        m_workers.push_back(ptrWorker);
    }
    return CZuError::Success();
}

CZuError CSolrCloudBasicScannerPrivate::StartWorkThreads()
{
    QDDebugFunction trace(1, __PRETTY_FUNCTION__);
    // Tested before a pool exists, so after this error WaitForScanToComplete reports that no
    // threads were started.
    if (m_workers.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "There is nothing to back up: no role of the job names a node or collection on the index server");
    std::shared_ptr<QdThreadPool> ptrPool = MakeNoThrow<QdThreadPool>();
    if (!ptrPool)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    m_ullWorkerCount = m_workers.size();
    const uint32_t n = uint32_t(m_ullWorkerCount);
    if (!ptrPool->initThreadPool("BasicScannerPrivate", 200, n, n + 1, n))
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Failed to initialize the thread pool");
    // Stored before the first job is handed over, because the failure path below calls
    // WaitForScanToComplete, which looks for the pool in this member.
    m_ptrThreadPool = ptrPool;
    LOG(1, "Thread pool, MinThreads=[%u], MaxThread=[%u]", ptrPool->getMinCount(), ptrPool->getMaxCount());
    // By reference on purpose: the pool gets the address of the list's own entry. The address of a
    // loop copy would be stale as soon as the next round began.
    for (CSolrCloudBasicScannerWorkThreadPtr& ptrWorker : m_workers)
        if (ptrPool->doWork(&CSolrCloudBasicScannerPrivate::RunStub, &ptrWorker) == -1)
        {
            // Nothing may run on into the job's cleanup: the workers already handed over finish first.
            FXErrorUtil::Ignore(WaitForScanToComplete(), FXLOC, "the start's own error is the one reported");
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Failed to start the operations thread threads");
        }
    return CZuError::Success();
}

void* CSolrCloudBasicScannerPrivate::RunStub(void* pArgument)
{
    // Takes a shared pointer of its own, so the worker stays alive for the whole of its run.
    CSolrCloudBasicScannerWorkThreadPtr ptrWorker = *static_cast<CSolrCloudBasicScannerWorkThreadPtr*>(pArgument);
    CZuError error = ptrWorker->Run();
    // The pool's return value carries no error, so the log line is the only trace the failure
    // leaves here. A scanner that has to report failures needs to keep them elsewhere.
    if (error.IsError())
        LOG(-1, "Run failed, error=%s", error.AsString().c_str());
    return nullptr;
}

CZuError CSolrCloudBasicScannerPrivate::WaitForScanToComplete()
{
    LOG(2, "Waiting for scan work threads to complete");
    // Without this test a wait before a successful start would go through a null pointer.
    if (!m_ptrThreadPool)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No scan work threads were started");
    if (!m_ptrThreadPool->waitForAllThreads(true, false, true, uint32_t(-1)))
        return FXErrorUtil::ErrorErrNo(FXLOC, errno,
                                       "Wait for multiple semaphores did not succeed, either abandoned or failed");
    LOG(2, "Wait for scan work threads completed");
    return CZuError::Success();
}

CZuError CSolrCloudBasicScannerPrivate::DumpDiagnosticData()
{
    for (const auto& entry : m_ptrWorkUnitManager->GetPhysicalMediaVolumeWorkUnitMap())
    {
        // Without a diagnostic writer each round is skipped and the call still succeeds, so
        // callers need not check for one first.
        if (!m_ptrDiagnosticWriter || !entry.second)
            continue;
        for (const CWorkUnitPtr& ptrUnit : entry.second->GetVolumeWorkUnits())
            FXErrorUtil::Ignore(m_ptrDiagnosticWriter->WriteFormattedLine("%s: %s\n", entry.first.c_str(),
                                                                          ptrUnit ? "work unit" : "empty"),
                                FXLOC, "diagnostic lines are best effort");
        FXErrorUtil::Ignore(m_ptrDiagnosticWriter->WriteFormattedLine(" \n"), FXLOC, "diagnostic lines are best effort");
    }
    return CZuError::Success();
}
