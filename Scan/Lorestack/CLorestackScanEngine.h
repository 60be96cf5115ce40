#pragma once
#include <atomic>
#include <memory>

#include "Platform/Loadable/Interface/ObjSrvQueries.h"
#include "Platform/ScanEngine/CScanEngine.h"

// The scan engine of the content-store job: pages through the documents the object server lists
// as changed after "bkRefTime", 100 at a time from index 1, and hands each over as a
// CLorestackItem. Consecutive documents of one repository bucket form one output group
// ("backet_<n>"); a bucket that comes back after another opens a new group.
//
// The documents are listed once per job: the first work unit walks them, any other succeeds
// without a walk (a subclient with several content paths gets several units). A page with return
// code 1 is the last: its documents are handed over, then the walk ends. A hand-over that fails
// stops the walk with its error (a skipped document would be missing from the backup). A document
// whose file cannot be examined is not handed over: it goes to the scan failures (a walk without
// a scan-failure list, or whose list refuses it, stops with that error).
class CLorestackItem;

class CLorestackScanEngine : public CScanEngine
{
public:
    static constexpr int kPageSize = 100;

    explicit CLorestackScanEngine(std::shared_ptr<ObjSrvQueriesInterface> ptrQueries);
    ~CLorestackScanEngine() override;

    CZuError ProcessWorkUnit(const CWorkUnitPtr& ptrUnit) override;
    std::string getDescription() const override { return "CLorestackScanEngine"; }
    bool CanProcessWorkUnit(const CWorkUnitPtr& ptrUnit) const override { return ptrUnit != nullptr; }

private:
    // A document whose file cannot be examined goes to the scan failures.
    CZuError ReportFailure(const std::shared_ptr<CLorestackItem>& ptrItem);
    CZuError Walk(const CWorkUnitPtr& ptrUnit, int64_t llLastArchiveTime);

    std::shared_ptr<ObjSrvQueriesInterface> m_ptrQueries;
    std::atomic<bool> m_bWalked;
};
