#pragma once
#include <string>

#include "Base/CZuError.h"

// What the index workers' runs came to: the failed workers (role, collection and client of each)
// and whether no worker succeeded, with the error of the first failed worker (its cause).
struct CSolrCloudScannerStatus
{
    std::string failedWorkers;
    CZuError firstFailure;
    bool allWorkersFailed = false;
};
