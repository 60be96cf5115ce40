/*
 * Answers questions about one client from its server record and turns each query status into an
 * error naming the client. The query methods check IsKnown first and go to NotKnown without
 * touching the output; otherwise an inherited Query call reads the value and Answer wraps its
 * status. getjobResultDirectory differs, since this host has an answer even without a record.
 */
#include "Platform/Config/QDClient.h"

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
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

// A record counts as known only when it has an "id".
bool QDClient::IsKnown() const { return GetRecord().get_child_optional("id").has_value(); }

ClientProperties* QDClient::getClientProperties()
{
    // These checks run before the cached object is used, so a scripted failure gives null even
    // after an earlier success. The returned pointer stays owned by this client and dies with it.
    if (!IsKnown() || FailStatus("getClientProperties"))
        return nullptr;
    if (!m_properties)
        m_properties.reset(new ClientProperties(GetRecordPtr()));
    return m_properties.get();
}

CZuError QDClient::Answer(int status, const char* query) const
{
    return StatusError(FXLOC, status, (std::string(query) + " of client [" + m_name + "]").c_str());
}

CZuError QDClient::NotKnown(const char* query) const
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "%s: client [%s] is not known to the management server",
                                   query, m_name.c_str());
}

CZuError QDClient::isPersonalWorkstationEnabled(bool& flag) const
{
    const char* query = "isPersonalWorkstationEnabled";
    return IsKnown() ? Answer(QueryBool(query, "personalWorkstation", flag), query) : NotKnown(query);
}

CZuError QDClient::isTidemarchClient(bool& flag) const
{
    const char* query = "isTidemarchClient";
    return IsKnown() ? Answer(QueryBool(query, "tidemarch", flag), query) : NotKnown(query);
}

CZuError QDClient::getOperatingSystemId(int& id) const
{
    const char* query = "getOperatingSystemId";
    return IsKnown() ? Answer(QueryInteger(query, "operatingSystemId", id), query) : NotKnown(query);
}

CZuError QDClient::getjobResultDirectory(std::string& folder) const
{
    const char* query = "getjobResultDirectory";
    const bool bThisHost = m_name == QDPlatformInfo().getPhysicalMachine();
    if (!IsKnown())
    {
        // This host can name its own folder without a server record, so only a foreign unknown
        // client is an error.
        if (!bThisHost)
            return NotKnown(query);
        folder = CAgentHome::JobResultsRoot();
        return CZuError::Success();
    }
    return Answer(QueryText(query, "jobResultDirectory", folder, bThisHost ? CAgentHome::JobResultsRoot() : std::string()),
                  query);
}

CZuError QDClient::getHostName(std::string& hostName) const
{
    const char* query = "getHostName";
    return IsKnown() ? Answer(QueryText(query, "hostName", hostName, m_name), query) : NotKnown(query);
}
