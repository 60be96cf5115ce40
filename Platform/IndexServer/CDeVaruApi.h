#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Platform/IndexServer/CIndexServerFixture.h"
#include "Platform/IndexServer/IDBBackup.h"

class QDJobCtrlClient;

// The single-node side of the index-server client library (stand-in over CIndexServerFixture).
// The five-value object names a role's node clients (GetNodeList); the six-value object lists
// every collection the node holds for the role (GetFiles, collections in the fixture's order).
// DeleteStateFiles removes the library's state file "DeVaruState.qdf" of a results folder.
// Every call is journaled ("DeVaru<Call>"). Not shared between threads.
class CDeVaruApi : public IDBBackup
{
public:
    CDeVaruApi(uint32_t uClientId, const std::string& strJobResults, const std::string& strRole,
               const std::string& strReserved, QDJobCtrlClient* pJobControl);
    CDeVaruApi(uint32_t uClientId, const std::string& strClientName, const std::string& strJobResults,
               const std::string& strRole, const std::string& strNodeClient, QDJobCtrlClient* pJobControl);
    ~CDeVaruApi() override;

    void SetCurrentRole(const std::string& strRole) { m_strRole = strRole; }
    void SetMetadataCollection(bool bMetadata) { m_bMetadata = bMetadata; }

    CZuError Initialize() override;
    CZuError GetNodeList(std::list<std::string>& listNodes);
    CZuError GetFiles(CSolrItemCallBack& callback) override;

    static constexpr const char* kStateFile = "DeVaruState.qdf";
    static CZuError DeleteStateFiles(const std::string& strFolder);

private:
    uint32_t m_uClientId;
    std::string m_strClientName;
    std::string m_strJobResults;
    std::string m_strRole;
    std::string m_strNodeClient;
    QDJobCtrlClient* m_pJobControl;
    bool m_bMetadata;
    bool m_bInitialized;
    CIndexServerFixture m_fixture;
};

typedef std::shared_ptr<CDeVaruApi> CDeVaruApiPtr;
