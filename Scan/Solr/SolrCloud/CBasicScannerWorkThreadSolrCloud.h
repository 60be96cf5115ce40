#pragma once
#include <memory>
#include <string>

#include "Scan/Solr/SolrCloud/CSolrCloudBasicScannerWorkThread.h"

class CSolrCloudScanEngine;

// The worker of one role, node and collection of an index backup: on its pool thread it runs a
// SolrCloud scan engine once; the result is its status, read by the scanner after the wait. A
// worker planned for a role whose backup could not start carries that failure as its start
// failure and ends with it at once.
class CBasicScannerWorkThreadSolrCloud : public CSolrCloudBasicScannerWorkThread
{
public:
    CBasicScannerWorkThreadSolrCloud();
    ~CBasicScannerWorkThreadSolrCloud() override;

    void SetSolrServerUrl(const std::string& strValue) { m_strServerUrl = strValue; }
    void SetNodeHostName(const std::string& strValue) { m_strNodeHostName = strValue; }
    void SetNodeClientName(const std::string& strValue) { m_strNodeClientName = strValue; }
    void SetRoleName(const std::string& strValue) { m_strRoleName = strValue; }
    void SetCollectionName(const std::string& strValue) { m_strCollectionName = strValue; }
    void SetMetadataCollection(bool bValue) { m_bMetadataCollection = bValue; }
    void SetStartFailure(const CZuError& error) { m_startFailure = error; }

    std::string GetRoleName() const { return m_strRoleName; }
    std::string GetCollectionName() const { return m_strCollectionName; }
    std::string GetNodeClientName() const { return m_strNodeClientName; }
    CZuError GetStatus() const { return m_status; }

    CZuError Run() override;
    virtual CZuError RunLocal();

protected:
    // The engine of this kind of worker, and the worker's values it is given (after the instance,
    // the callback and the bag).
    virtual std::shared_ptr<CSolrCloudScanEngine> NewEngine();
    virtual void SetEngineValues(CSolrCloudScanEngine& engine);

    std::string m_strServerUrl;
    std::string m_strNodeHostName;
    std::string m_strNodeClientName;
    std::string m_strRoleName;
    std::string m_strCollectionName;
    bool m_bMetadataCollection;
    CZuError m_status;
    CZuError m_startFailure;
};

typedef std::shared_ptr<CBasicScannerWorkThreadSolrCloud> CBasicScannerWorkThreadSolrCloudPtr;
