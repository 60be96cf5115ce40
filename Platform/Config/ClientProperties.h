#pragma once
#include <cstdint>
#include <string>

#include "Platform/Config/CConfigEntity.h"

// Properties of a client: fixture object "properties" of the client.
class ClientProperties : public CConfigEntity
{
public:
    explicit ClientProperties(CServerFixtures::RecordPtr clientRecord);
    ~ClientProperties() override;

    int getOpenVMSProxyClientId(int32_t& id) const;     // "openVMSProxyClientId", default 0
    // Storage array id of a Nutanix file server ("nutanixArrayId"); 0 = none.
    uint32_t getNutanixArrayId() const;
    int getNutanixArrayId(uint32_t& id) const;
    int isUserCentricClient(bool& flag) const;           // "userCentric"
    int getBaseInstallFolder(std::string& folder) const; // "baseInstallFolder"
    // The account a proxy scan of an OpenVMS client logs in with ("openVMSUserName",
    // "openVMSUserPassword": the password as stored, encoded; never logged).
    int getOpenVMSUserName(std::string& name) const;
    int getOpenVMSUserPassword(std::string& password) const;
};
