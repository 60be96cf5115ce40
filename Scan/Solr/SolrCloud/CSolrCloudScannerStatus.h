#pragma once
#include <string>

// What the index workers' runs came to: the failed workers (role, collection and client of each)
// and whether no worker succeeded.
struct CSolrCloudScannerStatus
{
    std::string failedWorkers;
    bool allWorkersFailed = false;
};
