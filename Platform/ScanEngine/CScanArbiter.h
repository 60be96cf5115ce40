#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Platform/ScanEngine/CScanEngine.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"

// Runs one scan pass: scans the work units of a manager with the given number of threads (never
// more threads than work units), each thread taking one unit at a time, and blocks until the pass
// ends. Each unit goes to the first engine of the callback's engine list that accepts it, or to
// the arbiter's own directory walker.
//
// Failed items go to the manager's scan-failure consumer, or the callback's, or the collect file
// of the scan-failures kind the callback hands out. A callback that answers its failure consumer
// with an error ends the pass before any walk; a failed item that no consumer takes (none to be
// had, or it refused the item) fails its work unit: it would be neither backed up nor retried. A unit that could not be scanned sets the
// manager's final status (0x80004005). An abort (the callback's IsAborted, or OnScannerError
// asking to stop) ends the pass early with Win32 error 995. An exception in a scan thread is
// caught there (CScanThreads), recorded as the unit's thread error and ends the pass with that
// error (Win32 14 when out of memory, 1359 otherwise); every thread is joined.
class CScanArbiter
{
public:
    CScanArbiter(int64_t llJobId, int nWorkers, const CScannerCallbackPtr& ptrCallback);
    // For callers that hold the callback elsewhere: the callback must outlive the arbiter.
    CScanArbiter(int64_t llJobId, int nWorkers, CScannerCallback* pCallback);
    ~CScanArbiter();

    CZuError SetScannerConfigurationBag(const CBagPtr& ptrBag);
    CZuError Run(const CWorkUnitManagerPtr& ptrManager);

    // For the engines while a pass runs.
    CItemConsumerPtr GetScanFailureConsumer() const { return m_ptrFailureConsumer; }
    bool GetFollowMountPaths() const { return m_bFollowMountPaths; }
    std::atomic<bool>* GetStopFlag() { return &m_bStopped; }
    int GetThreadCount() const { return m_nThreads; }
    // Content roots of other units that lie below this unit's roots (device, inode).
    std::set<std::pair<dev_t, ino_t>> GetNestedRoots(const CWorkUnitPtr& ptrUnit) const;
    // The same roots that are no folder (a file, a link ...), by local path, each with the
    // identity it had when the pass began.
    std::map<std::string, std::pair<dev_t, ino_t>> GetNestedEntryRoots(const CWorkUnitPtr& ptrUnit) const;

    int64_t GetJobId() const { return m_llJobId; }
    bool WasAborted() const { return m_bStopped.load(std::memory_order_relaxed); }

private:
    CScanArbiter(const CScanArbiter&) = delete;
    CScanArbiter& operator=(const CScanArbiter&) = delete;

    void PrepareEngines();
    CZuError PrepareFailureConsumer(const CWorkUnitManagerPtr& ptrManager);
    void FindNestedRoots(const std::vector<CWorkUnitPtr>& vecUnits);
    CScanEnginePtr EngineFor(const CWorkUnitPtr& ptrUnit) const;
    void ScanUnits(const std::vector<CWorkUnitPtr>& vecUnits, std::atomic<size_t>& next);
    // Ends the pass with this error (the first one set wins).
    void SetPassError(const CZuError& error);

    int64_t m_llJobId;
    int m_nWorkers;
    int m_nThreads;
    CScannerCallbackPtr m_ptrCallback;
    CBagPtr m_ptrConfigurationBag;
    std::vector<CScanEnginePtr> m_vecEngines;
    CScanEnginePtr m_ptrWalker;
    CItemConsumerPtr m_ptrFailureConsumer;
    bool m_bFollowMountPaths;
    std::atomic<bool> m_bStopped;
    std::mutex m_passErrorLock;
    CZuError m_passError;
    std::map<const CWorkUnit*, std::set<std::pair<dev_t, ino_t>>> m_mapNestedRoots;
    std::map<const CWorkUnit*, std::map<std::string, std::pair<dev_t, ino_t>>> m_mapNestedEntryRoots;
};

typedef std::shared_ptr<CScanArbiter> CScanArbiterPtr;
