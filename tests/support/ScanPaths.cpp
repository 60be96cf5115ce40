#include "support/ScanPaths.h"

#include <list>
#include <memory>

#include "Base/CBag.h"
#include "Platform/ScanEngine/CScanArbiter.h"
#include "Platform/ScanEngine/CScannerCallback.h"
#include "Platform/ScanEngine/CWorkUnitManager.h"

CZuError ScanPaths(CScannerCallback& callback, const std::vector<std::string>& paths, int threads)
{
    CBagPtr bag = std::make_shared<CBag>();
    callback.SetScannerConfigurationBag(bag);
    CWorkUnitManagerPtr manager = std::make_shared<CWorkUnitManager>(7);
    manager->SetConfigurationBag(bag);
    manager->SetDefaultContext(std::make_shared<CBag>());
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
