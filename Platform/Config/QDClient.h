#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Config/CConfigEntity.h"
#include "Platform/Config/ClientProperties.h"

// A client of the management server (fixture clients/<name>.json).
class QDClient : public CConfigEntity
{
public:
    // The client of this name; a client the server does not know answers every query with 1168
    // and has no properties.
    explicit QDClient(const std::string& clientName, bool reserved = false, int flags = 0);
    explicit QDClient(CServerFixtures::RecordPtr clientRecord);
    ~QDClient() override;

    bool IsKnown() const;
    const std::string& getClientName() const { return m_name; }

    template <typename T>
    int getClientId(T& id) const { return IsKnown() ? QueryInteger("getClientId", "id", id) : 1168; }
    template <typename T>
    int getRealmsetId(T& id) const { return IsKnown() ? QueryInteger("getRealmsetId", "realmset", id, T(2)) : 1168; }

    // The client's properties, or null (scripted failure "getClientProperties", unknown client).
    ClientProperties* getClientProperties();
    int isPersonalWorkstationEnabled(bool& flag) const;   // "personalWorkstation"
    int isTidemarchClient(bool& flag) const;              // "tidemarch" (file-sync client)
    int getHostName(std::string& hostName) const;         // "hostName", default the client name
    // Operating-system id ("operatingSystemId", default 0; 118 IBM i, 49 OpenVMS).
    int getOperatingSystemId(int& id) const;
    // The client's job-results directory on this host ("jobResultDirectory"); this host's own
    // client (its physical machine name) answers the agent's job-results root when none is set,
    // every other client an empty text.
    int getjobResultDirectory(std::string& folder) const;

private:
    std::string m_name;
    std::unique_ptr<ClientProperties> m_properties;
};
