#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/IndexServer/CIndexServerFixture.h"
#include "Platform/IndexServer/CollectionInfo.h"
#include "Platform/IndexServer/IDBBackup.h"

class QDJobCtrlClient;

// The SolrCloud side of the index-server client library (stand-in over CIndexServerFixture).
//
// The scan callback's object, on the job's thread: GetCollectionName(role) makes the role the
// current one, GetSolrUrl, StartBackup fills the node-to-collection map of the current role,
// GetHostName names a node's host. A worker's object, on the worker's thread: the setters, then
// Initialize (finds the collection on the node) and GetFiles (lists it). Every call is journaled
// ("Solr<Call>"). Not shared between threads.
class CSolrCloudApi : public IDBBackup
{
public:
    CSolrCloudApi(uint32_t uClientId, const std::string& strRole, QDJobCtrlClient* pJobControl, bool bFlag = true);
    ~CSolrCloudApi() override;

    CZuError GetCollectionName(const std::string& strRole);
    CZuError GetSolrUrl(std::string& strUrl);
    virtual CZuError StartBackup(MAP_NODE_TO_COLLECTION& mapNodes);
    CZuError GetHostName(const std::string& strNodeClient, std::string& strHost);

    void SetSolrUrl(const std::string& strUrl) { m_strUrl = strUrl; }
    void SetNodeHostName(const std::string& strHost) { m_strHost = strHost; }
    void SetCurrentRole(const std::string& strRole) { m_strRole = strRole; }
    void SetCollectionName(const std::string& strCollection) { m_strCollection = strCollection; }
    void SetNodeClientName(const std::string& strClient) { m_strClient = strClient; }
    void SetMetadataCollection(bool bMetadata) { m_bMetadata = bMetadata; }

    CZuError Initialize() override;
    CZuError GetFiles(CSolrItemCallBack& callback) override;

    uint32_t GetClientId() const { return m_uClientId; }

private:
    // Loads the fixture on first use.
    CZuError Fixture(const FXCodeLocation& location);
    CZuError CurrentRole(const FXCodeLocation& location, const CIndexServerFixture::SRole*& pRole);

    uint32_t m_uClientId;
    std::string m_strRole;
    QDJobCtrlClient* m_pJobControl;
    bool m_bFlag;
    std::string m_strUrl;
    std::string m_strHost;
    std::string m_strCollection;
    std::string m_strClient;
    bool m_bMetadata;
    bool m_bLoaded;
    CIndexServerFixture m_fixture;
    // The collection Initialize found.
    CIndexServerFixture::SCollection m_collection;
    bool m_bInitialized;
};

typedef std::shared_ptr<CSolrCloudApi> CSolrCloudApiPtr;
