#include "support/ScanPaths.h"

#include <list>

#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"

CZuError ScanPaths(CScannerCallback& callback, const std::shared_ptr<CWorkUnitManager>& manager, const CBagPtr& bag, const CBagPtr& context,
                   const std::vector<std::string>& paths, int threads)
{
    callback.SetScannerConfigurationBag(bag);
    manager->SetConfigurationBag(bag);
    manager->SetDefaultContext(context);
    for (const std::string& path : paths)
    {
        CZuError error = manager->AssignSourceWorkUnit(path);
        if (error.IsError())
            return error;
    }
    std::list<std::string> none;
    CZuError error = manager->FinalizeWorkUnits(none, none, none, none, none);
    if (error.IsError())
        return error;
    CScanArbiter arbiter(7, threads, &callback);
    arbiter.SetScannerConfigurationBag(bag);
    return arbiter.Run(manager);
}

CZuError ScanPaths(CScannerCallback& callback, const std::vector<std::string>& paths, int threads)
{
    std::shared_ptr<CWorkUnitManager> manager = std::make_shared<CWorkUnitManager>(7);
    return ScanPaths(callback, manager, std::make_shared<CBag>(), std::make_shared<CBag>(), paths, threads);
}
