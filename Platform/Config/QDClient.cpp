#include "Platform/Config/QDClient.h"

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

int QDClient::getHostName(std::string& hostName) const
{
    return IsKnown() ? QueryText("getHostName", "hostName", hostName, m_name) : 1168;
}
