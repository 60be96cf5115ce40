#pragma once
#include <memory>

#include "Scan/Solr/SolrCloud/CBasicScannerWorkThreadSolrCloud.h"

// The worker of one role and node client of a single-node index backup: its engine is a
// single-node engine, given only the metadata flag, the node client name and the role.
class CBasicScannerWorkThreadDeVaru : public CBasicScannerWorkThreadSolrCloud
{
public:
    CBasicScannerWorkThreadDeVaru();
    ~CBasicScannerWorkThreadDeVaru() override;

protected:
    std::shared_ptr<CSolrCloudScanEngine> NewEngine() override;
    void SetEngineValues(CSolrCloudScanEngine& engine) override;
};
