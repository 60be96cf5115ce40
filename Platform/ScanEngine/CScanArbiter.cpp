/*
 * Runs one scan pass: the work units of a manager are shared out over a pool of threads, and each
 * unit goes to the first engine willing to take it. Run sets up the engines, the failure consumer
 * and the nested roots before the threads start, since they are read without a lock. In ScanUnits
 * each thread claims units from a common counter until none is left or m_bStopped is set. Failures
 * are kept on the unit or as the pass error, and Run turns them into the manager's final status
 * and its own answer.
 */
#include "Platform/ScanEngine/CScanArbiter.h"

#include <sys/stat.h>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CFindFirstScanEngine.h"
#include "Platform/ScanEngine/CScanErrorAction.h"
#include "Platform/ScanEngine/CScanThreads.h"

namespace
{
// E_FAIL: the final status of a pass in which a work unit could not be scanned.
const int kScanErrorStatus = int(0x80004005u);

// The character behind the folder decides: "/ab" is not below "/a". The root already ends in the
// delimiter, so it needs no such test.
bool IsStrictlyBelow(const std::string& path, const std::string& folder)
{
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return folder == "/" || path[folder.size()] == '/';
}
}

CScanArbiter::CScanArbiter(int64_t llJobId, int nWorkers, const CScannerCallbackPtr& ptrCallback)
    : m_llJobId(llJobId), m_nWorkers(nWorkers), m_nThreads(0), m_ptrCallback(ptrCallback), m_bFollowMountPaths(false),
      m_bStopped(false)
{
}

// The empty deleter leaves the callback with the caller, who must keep it alive as long as the
// arbiter and its engines use it.
CScanArbiter::CScanArbiter(int64_t llJobId, int nWorkers, CScannerCallback* pCallback)
    : CScanArbiter(llJobId, nWorkers, CScannerCallbackPtr(pCallback, [](CScannerCallback*) {}))
{
}

CScanArbiter::~CScanArbiter() {}

CZuError CScanArbiter::SetScannerConfigurationBag(const CBagPtr& ptrBag)
{
    m_ptrConfigurationBag = ptrBag;
    return CZuError::Success();
}

void CScanArbiter::PrepareEngines()
{
    m_vecEngines.clear();
    std::list<CScanEnginePtr> listEngines;
    CZuError error = m_ptrCallback->GetScanEngineList(listEngines);
    if (error.IsError())
        LOG(0, "GetScanEngineList failed, using the directory walker: %s", error.AsString().c_str());
    else
        m_vecEngines.assign(listEngines.begin(), listEngines.end());
    m_ptrWalker = std::make_shared<CFindFirstScanEngine>();
    // Goes last because EngineFor takes the first engine that accepts a unit.
    m_vecEngines.push_back(m_ptrWalker);
    for (CScanEnginePtr& ptrEngine : m_vecEngines)
    {
        if (!ptrEngine)
            continue;
        ptrEngine->SetScannerCallback(m_ptrCallback);
        ptrEngine->SetScanArbiter(this);
        error = ptrEngine->SetScannerConfigurationBag(m_ptrConfigurationBag);
        if (error.IsError() && ptrEngine != m_ptrWalker)
        {
            // An engine that cannot take the job's configuration scans nothing: its units go to
            // the engines that follow, the directory walker last.
            LOG(0, "%s refused the configuration and scans nothing: %s", ptrEngine->getDescription().c_str(),
                error.AsString().c_str());
            // Empties the slot in m_vecEngines; EngineFor skips such slots.
            ptrEngine.reset();
        }
        else if (error.IsError())
        {
            LOG(-1, "The directory walker refused the configuration: %s", error.AsString().c_str());
        }
    }
}

// A consumer the manager already has comes first, then the callback's, then a list file opened
// through the callback. An error from GetScanFailureConsumer ends the pass, while a file that
// cannot be opened just leaves the pass without a consumer.
CZuError CScanArbiter::PrepareFailureConsumer(const CWorkUnitManagerPtr& ptrManager)
{
    m_ptrFailureConsumer = ptrManager->GetScanFailureConsumer();
    if (m_ptrFailureConsumer)
        return CZuError::Success();
    // A callback that cannot hand out its failure list: nothing is walked (as an engine without
    // an arbiter does), since no failure of the pass could be recorded.
    CZuError error = m_ptrCallback->GetScanFailureConsumer(m_ptrFailureConsumer);
    if (error.IsError())
    {
        m_ptrFailureConsumer.reset();
        return error.Push(FXLOC, "No scan-failure list for the scan pass of job %lld", (long long)m_llJobId);
    }
    if (m_ptrFailureConsumer)
        return CZuError::Success();
    error = m_ptrCallback->GetFlatCollectFile(m_ptrFailureConsumer, eCollectTypeScanFailures, 0, "a");
    if (error.IsError())
    {
        LOG(0, "The scan-failure list cannot be opened: %s", error.AsString(eErrorOutputText).c_str());
        m_ptrFailureConsumer.reset();
    }
    if (!m_ptrFailureConsumer)
        LOG(0, "No scan-failure consumer: a failed item the pass has to report fails its work unit");
    return CZuError::Success();
}

// Notes for each unit the content paths of the whole pass that lie below its own. With folders
// "/home" and "/home/a" as two units, the first gets the device and inode of "/home/a", and the
// second gets nothing.
void CScanArbiter::FindNestedRoots(const std::vector<CWorkUnitPtr>& vecUnits)
{
    // The maps are keyed by the address of the unit, so entries of an earlier pass must go: a new
    // unit could have the same address.
    m_mapNestedRoots.clear();
    m_mapNestedEntryRoots.clear();
    std::vector<std::string> roots;
    for (const CWorkUnitPtr& ptrUnit : vecUnits)
        for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
            if (ptrPath)
                roots.push_back(ptrPath->GetLocalScanPath());
    for (const CWorkUnitPtr& ptrUnit : vecUnits)
    {
        for (const CScanPathPtr& ptrPath : ptrUnit->GetScanPaths())
        {
            if (!ptrPath)
                continue;
            for (const std::string& root : roots)
            {
                if (!IsStrictlyBelow(root, ptrPath->GetLocalScanPath()))
                    continue;
                struct stat status;
                // lstat describes a link itself and not its target. A root it cannot read, such as
                // a missing one, is left out.
                if (lstat(root.c_str(), &status) != 0)
                    continue;
                // A folder is known by identity wherever the walk meets it; any other entry by its
                // name too: another name of the same file (a hard link) is an item of its own.
                if (S_ISDIR(status.st_mode))
                    m_mapNestedRoots[ptrUnit.get()].insert(std::make_pair(status.st_dev, status.st_ino));
                else
                    m_mapNestedEntryRoots[ptrUnit.get()][root] = std::make_pair(status.st_dev, status.st_ino);
                LOG(3, "Content path [%s] lies inside [%s]: scanned as its own work unit", root.c_str(),
                    ptrPath->GetLocalScanPath().c_str());
            }
        }
    }
}

std::set<std::pair<dev_t, ino_t>> CScanArbiter::GetNestedRoots(const CWorkUnitPtr& ptrUnit) const
{
    auto found = m_mapNestedRoots.find(ptrUnit.get());
    return found == m_mapNestedRoots.end() ? std::set<std::pair<dev_t, ino_t>>() : found->second;
}

std::map<std::string, std::pair<dev_t, ino_t>> CScanArbiter::GetNestedEntryRoots(const CWorkUnitPtr& ptrUnit) const
{
    auto found = m_mapNestedEntryRoots.find(ptrUnit.get());
    return found == m_mapNestedEntryRoots.end() ? std::map<std::string, std::pair<dev_t, ino_t>>() : found->second;
}

// Falls back to the walker even for a unit it does not accept, so after PrepareEngines the answer
// is not null.
CScanEnginePtr CScanArbiter::EngineFor(const CWorkUnitPtr& ptrUnit) const
{
    for (const CScanEnginePtr& ptrEngine : m_vecEngines)
        if (ptrEngine && ptrEngine->CanProcessWorkUnit(ptrUnit))
            return ptrEngine;
    return m_ptrWalker;
}

void CScanArbiter::ScanUnits(const std::vector<CWorkUnitPtr>& vecUnits, std::atomic<size_t>& next)
{
    while (!m_bStopped.load(std::memory_order_relaxed))
    {
        if (m_ptrCallback->IsAborted())
        {
            LOG(0, "Scan aborted");
            m_bStopped.store(true, std::memory_order_relaxed);
            break;
        }
        // Hands each index to one thread. With 3 units and 2 threads, indexes 3 and 4 end the two
        // loops. Relaxed order is enough because the list is complete before the threads start.
        size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= vecUnits.size())
            break;
        const CWorkUnitPtr& ptrUnit = vecUnits[index];
        CScanEnginePtr ptrEngine = EngineFor(ptrUnit);
        CZuError error;
        CZuError thrown = CScanThreads::Guard([&]() { error = ptrEngine->ProcessWorkUnit(ptrUnit); });
        if (thrown.IsError())
            ptrUnit->SetThreadError(thrown);
        // Read back from the unit instead of using thrown, so a thread error stored there by other
        // code counts too.
        CZuError threadError = ptrUnit->GetThreadError();
        if (threadError.IsError())
        {
            // A scan thread of the unit ended with an exception: the pass ends with that error.
            SetPassError(threadError);
            // The loop ends at its next test, as SetPassError has set m_bStopped.
            continue;
        }
        if (!error.IsError())
            continue;
        error.Push(FXLOC, "Work unit [%s] failed in %s", ptrUnit->GetName().c_str(), ptrEngine->getDescription().c_str());
        ptrUnit->SetScanError(error);
        LOG(-1, "%s", error.AsString().c_str());
        // With an answer other than eStopPass the thread goes on to the next unit; the failure
        // stays recorded on this one.
        if (CScanErrorAction::Ask(*m_ptrCallback, ptrEngine.get(), error).step == CScanErrorAction::eStopPass)
            m_bStopped.store(true, std::memory_order_relaxed);
    }
}

// Several threads may fail at once: the lock lets the first error stay and later ones just repeat
// the stop. The flag is tested between units, so this does not itself interrupt a unit under way.
void CScanArbiter::SetPassError(const CZuError& error)
{
    {
        std::lock_guard<std::mutex> guard(m_passErrorLock);
        if (!m_passError.IsError())
            m_passError = error;
    }
    m_bStopped.store(true, std::memory_order_relaxed);
}

CZuError CScanArbiter::Run(const CWorkUnitManagerPtr& ptrManager)
{
    if (!ptrManager)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No work-unit manager");
    if (!m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No scanner callback");
    // A bag set beforehand wins, then the callback's, then the manager's.
    if (!m_ptrConfigurationBag)
        m_ptrConfigurationBag = m_ptrCallback->GetScannerConfigurationBag();
    if (!m_ptrConfigurationBag)
        m_ptrConfigurationBag = ptrManager->GetConfigurationBag();
    m_bStopped.store(false, std::memory_order_relaxed);
    m_bFollowMountPaths = ptrManager->GetFollowMountPaths();

    std::vector<CWorkUnitPtr> vecUnits;
    for (const auto& entry : ptrManager->GetWorkUnitMap())
    {
        if (entry.second)
            vecUnits.push_back(entry.second);
        else
            LOG(0, "NULL work unit found in list, key=%s", entry.first.c_str());
    }
    // Reset before the return for an empty list, so that the status of an earlier pass does not
    // linger.
    ptrManager->SetFinalStatus(0);
    ptrManager->SetScanErrorCause(CZuError::Success());
    if (vecUnits.empty())
    {
        LOG(0, "No work units to scan");
        return CZuError::Success();
    }

    PrepareEngines();
    CZuError failuresError = PrepareFailureConsumer(ptrManager);
    if (failuresError.IsError())
        return failuresError;
    FindNestedRoots(vecUnits);
    // Ends up between 1 and the number of units: 0 workers give one thread, 8 workers for 3 units
    // give three.
    m_nThreads = m_nWorkers < 1 ? 1 : m_nWorkers;
    if (size_t(m_nThreads) > vecUnits.size())
        m_nThreads = int(vecUnits.size());
    LOG(3, "Scan pass of job %lld: %zu work unit(s), %d thread(s)", (long long)m_llJobId, vecUnits.size(), m_nThreads);

    std::atomic<size_t> next(0);
    {
        std::lock_guard<std::mutex> guard(m_passErrorLock);
        m_passError = CZuError::Success();
    }
    // The threads use next and vecUnits by reference, so both have to outlive them.
    const CZuError threadsError = CScanThreads::Run(
        m_nThreads, [this, &vecUnits, &next]() { ScanUnits(vecUnits, next); },
        [this](const CZuError& error) { SetPassError(error); });

    uint64_t items = 0, failures = 0;
    bool bScanError = false;
    CZuError cause;
    for (const CWorkUnitPtr& ptrUnit : vecUnits)
    {
        items += ptrUnit->GetStatistics().items.load(std::memory_order_relaxed);
        failures += ptrUnit->GetStatistics().failures.load(std::memory_order_relaxed);
        bScanError = bScanError || ptrUnit->HasScanError();
        // Keeps the first cause in the order of the units, not of time.
        if (!cause.IsError())
            cause = ptrUnit->GetScanErrorCause();
    }
    // A failed unit shows in the manager's final status; Run itself still answers success unless
    // the pass was stopped or a thread failed.
    if (bScanError)
    {
        ptrManager->SetFinalStatus(kScanErrorStatus);
        ptrManager->SetScanErrorCause(cause);
    }
    LOG(3, "Scan pass done: %llu items, %llu failures, final status %X", (unsigned long long)items,
        (unsigned long long)failures, unsigned(ptrManager->GetFinalStatus()));
    {
        std::lock_guard<std::mutex> guard(m_passErrorLock);
        if (m_passError.IsError())
            return m_passError;
    }
    // The failure handler records a thread's error as the pass error; Run answers it as well (and
    // still does when the handler itself could not record it).
    if (threadsError.IsError())
        return threadsError;
    // Stopped without a pass error: the callback reported an abort, or a failed unit was answered
    // with eStopPass.
    if (m_bStopped.load(std::memory_order_relaxed))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Scan aborted");
    return CZuError::Success();
}
