/*
 * Reads a client's properties through the query helpers of CConfigEntity, which the constructor
 * binds to the "properties" object. Each status-returning getter hands over its own name and the
 * key of its field, and passes the helper's status back.
 */
#include "Platform/Config/ClientProperties.h"

ClientProperties::ClientProperties(CServerFixtures::RecordPtr clientRecord) : CConfigEntity(clientRecord, "properties")
{
}
ClientProperties::~ClientProperties() {}

int ClientProperties::getOpenVMSProxyClientId(int32_t& id) const
{
    return QueryInteger("getOpenVMSProxyClientId", "openVMSProxyClientId", id);
}

uint32_t ClientProperties::getNutanixArrayId() const
{
    // Any failed query ends up as 0 here, the same as no array. Callers that must tell the two
    // apart need the overload that returns a status.
    uint32_t id = 0;
    return getNutanixArrayId(id) == 0 ? id : 0;
}

int ClientProperties::getNutanixArrayId(uint32_t& id) const
{
    return QueryInteger("getNutanixArrayId", "nutanixArrayId", id);
}

int ClientProperties::isUserCentricClient(bool& flag) const
{
    return QueryBool("isUserCentricClient", "userCentric", flag);
}

int ClientProperties::getOpenVMSUserName(std::string& name) const
{
    return QueryText("getOpenVMSUserName", "openVMSUserName", name);
}

int ClientProperties::getOpenVMSUserPassword(std::string& password) const
{
    return QueryText("getOpenVMSUserPassword", "openVMSUserPassword", password);
}

int ClientProperties::getBaseInstallFolder(std::string& folder) const
{
    return QueryText("getBaseInstallFolder", "baseInstallFolder", folder);
}
