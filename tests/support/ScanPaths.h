#pragma once
#include <string>
#include <vector>

#include "Base/CZuError.h"

class CScannerCallback;

// Walks the given paths (one work unit each, no filters) with the stand-in scan arbiter and the
// given number of threads, over a fresh configuration bag handed to the callback; the items reach
// the callback's output handlers. Answers the first error of the set-up, else the arbiter's result.
CZuError ScanPaths(CScannerCallback& callback, const std::vector<std::string>& paths, int threads);
