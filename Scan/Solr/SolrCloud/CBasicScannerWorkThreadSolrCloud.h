#pragma once
#include <memory>
#include <string>

#include "Scan/Solr/SolrCloud/CSolrCloudBasicScannerWorkThread.h"
#include "Scan/Solr/SolrCloud/CSolrCloudTarget.h"

class CSolrCloudScanEngine;

// The worker of one role, node and collection of an index backup: on its pool thread it runs a
// SolrCloud scan engine once; the result is its status, read by the scanner after the wait. A
// worker planned for a role whose backup could not start carries that failure as its start
// failure and ends with it at once.
class CBasicScannerWorkThreadSolrCloud : public CSolrCloudBasicScannerWorkThread, public CSolrCloudTarget
{
public:
    CBasicScannerWorkThreadSolrCloud();
    ~CBasicScannerWorkThreadSolrCloud() override;

    void SetStartFailure(const CZuError& error) { m_startFailure = error; }

    CZuError GetStatus() const { return m_status; }

    CZuError Run() override;
    virtual CZuError RunLocal();

protected:
    // The engine of this kind of worker, and the worker's values it is given (after the instance,
    // the callback and the bag).
    virtual std::shared_ptr<CSolrCloudScanEngine> NewEngine();
    virtual void SetEngineValues(CSolrCloudScanEngine& engine);

    CZuError m_status;
    CZuError m_startFailure;
};

typedef std::shared_ptr<CBasicScannerWorkThreadSolrCloud> CBasicScannerWorkThreadSolrCloudPtr;
