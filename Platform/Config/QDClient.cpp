#include "Platform/Config/QDClient.h"

#include "Base/CAgentHome.h"
#include "Platform/Config/QDPlatformInfo.h"

QDClient::QDClient(const std::string& clientName, bool, int)
    : CConfigEntity(CServerFixtures::FindClient(clientName), ""), m_name(clientName)
{
}

QDClient::QDClient(CServerFixtures::RecordPtr clientRecord)
    : CConfigEntity(clientRecord, ""), m_name(clientRecord ? clientRecord->get<std::string>("name", "") : "")
{
}

QDClient::~QDClient() {}

bool QDClient::IsKnown() const { return GetRecord().get_child_optional("id").has_value(); }

ClientProperties* QDClient::getClientProperties()
{
    if (!IsKnown() || FailStatus("getClientProperties"))
        return nullptr;
    if (!m_properties)
        m_properties.reset(new ClientProperties(GetRecordPtr()));
    return m_properties.get();
}

int QDClient::isPersonalWorkstationEnabled(bool& flag) const
{
    return IsKnown() ? QueryBool("isPersonalWorkstationEnabled", "personalWorkstation", flag) : 1168;
}

int QDClient::isTidemarchClient(bool& flag) const
{
    return IsKnown() ? QueryBool("isTidemarchClient", "tidemarch", flag) : 1168;
}

int QDClient::getOperatingSystemId(int& id) const
{
    return IsKnown() ? QueryInteger("getOperatingSystemId", "operatingSystemId", id) : 1168;
}

int QDClient::getjobResultDirectory(std::string& folder) const
{
    const bool bThisHost = m_name == QDPlatformInfo().getPhysicalMachine();
    if (!IsKnown())
    {
        if (!bThisHost)
            return 1168;
        folder = CAgentHome::JobResultsRoot();
        return 0;
    }
    return QueryText("getjobResultDirectory", "jobResultDirectory", folder,
                     bThisHost ? CAgentHome::JobResultsRoot() : std::string());
}

int QDClient::getHostName(std::string& hostName) const
{
    return IsKnown() ? QueryText("getHostName", "hostName", hostName, m_name) : 1168;
}
