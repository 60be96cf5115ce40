#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Base/CZuError.h"

class CScannerCallback;
class CWorkUnitManager;

// Walks the given paths (one work unit each, no filters) with the stand-in scan arbiter and the
// given number of threads; the items reach the callback's output handlers. The configuration bag
// is handed to the callback, the manager and the arbiter; the context is the units' default
// context. Answers the first error of the set-up, else the arbiter's result.
CZuError ScanPaths(CScannerCallback& callback, const std::shared_ptr<CWorkUnitManager>& manager, const CBagPtr& bag, const CBagPtr& context,
                   const std::vector<std::string>& paths, int threads);
// The same over a new manager, a new bag and a new context.
CZuError ScanPaths(CScannerCallback& callback, const std::vector<std::string>& paths, int threads);
