#pragma once
#include <memory>

#include "Scan/Solr/SolrCloud/CSolrCloudScanEngine.h"

// The scan engine of a single-node index worker: lists every collection a node client holds for
// its role, through the single-node API.
class CDeVaruScanEngine : public CSolrCloudScanEngine
{
public:
    CDeVaruScanEngine();
    ~CDeVaruScanEngine() override;

    CZuError GetSolrAPIObject(std::shared_ptr<IDBBackup>& ptrApi) override;
};
