#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Base/CZuError.h"

// What the index workers' runs came to: the failed workers (role, collection and client of each)
// and whether no worker succeeded, with the error of the first failed worker (its cause).
struct CSolrCloudScannerStatus
{
    std::string failedWorkers;
    CZuError firstFailure;
    bool allWorkersFailed = false;
    // Each failed worker as failedWorkers names it ("[role:R1, collection:C1, client:N1]"), with
    // its own error, in worker order.
    std::vector<std::pair<std::string, CZuError>> failures;
};
