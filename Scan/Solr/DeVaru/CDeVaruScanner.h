#pragma once
#include <cstdint>
#include <string>

#include "Scan/Solr/SolrCloud/CSolrCloudScanner.h"

// The scanner of single-node index backups: the role "System Default" comes first, then one role
// per content entry; each role gets one worker per node client the index server names for it.
class CDeVaruScanner : public CSolrCloudScanner
{
public:
    static constexpr const char* kDefaultRole = "System Default";

    CDeVaruScanner(int64_t llJobId, const std::string& strInstance, const CScannerCallbackPtr& ptrCallback);
    ~CDeVaruScanner() override;

    CZuError CreateWorkerThreads() override;
};
