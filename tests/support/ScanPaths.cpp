/*
 * Drives a complete scan over a list of paths. The order is fixed: the callback and the manager
 * get their configuration, each path is assigned as a work unit, the units are finalized, and only
 * then is the arbiter built and run on the manager. The first error in the set-up ends the call
 * before anything is scanned.
 */
#include "support/ScanPaths.h"

#include <list>

#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"

CZuError ScanPaths(CScannerCallback& callback, const std::shared_ptr<CWorkUnitManager>& manager, const CBagPtr& bag, const CBagPtr& context,
                   const std::vector<std::string>& paths, int threads)
{
    CZuError error = callback.SetScannerConfigurationBag(bag);
    if (error.IsError())
        return error.Push(FXLOC);
    manager->SetConfigurationBag(bag);
    manager->SetDefaultContext(context);
    for (const std::string& path : paths)
    {
        error = manager->AssignSourceWorkUnit(path);
        if (error.IsError())
            return error;
    }
    std::list<std::string> none;
    error = manager->FinalizeWorkUnits(none, none, none, none, none);
    if (error.IsError())
        return error;
    CScanArbiter arbiter(7, threads, &callback);
    error = arbiter.SetScannerConfigurationBag(bag);
    if (error.IsError())
        return error.Push(FXLOC);
    return arbiter.Run(manager);
}

CZuError ScanPaths(CScannerCallback& callback, const std::vector<std::string>& paths, int threads)
{
    // The same number goes to the arbiter in the overload above; keep the two equal.
    std::shared_ptr<CWorkUnitManager> manager = std::make_shared<CWorkUnitManager>(7);
    return ScanPaths(callback, manager, std::make_shared<CBag>(), std::make_shared<CBag>(), paths, threads);
}
