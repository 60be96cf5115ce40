#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/Config/CConfigEntity.h"
#include "Platform/Config/ClientProperties.h"

// A client of the management server (fixture clients/<name>.json).
class QDClient : public CConfigEntity
{
public:
    // The client of this name; a client the server does not know answers every query with Win32
    // kNotFound (naming the client) and has no properties. A query's scripted status is a Win32
    // error of that number naming the query (CConfigEntity::StatusError).
    explicit QDClient(const std::string& clientName, bool reserved = false, int flags = 0);
    explicit QDClient(CServerFixtures::RecordPtr clientRecord);
    ~QDClient() override;

    bool IsKnown() const;
    const std::string& getClientName() const { return m_name; }

    template <typename T>
    CZuError getClientId(T& id) const
    {
        return IsKnown() ? Answer(QueryInteger("getClientId", "id", id), "getClientId") : NotKnown("getClientId");
    }
    template <typename T>
    CZuError getRealmsetId(T& id) const
    {
        return IsKnown() ? Answer(QueryInteger("getRealmsetId", "realmset", id, T(2)), "getRealmsetId")
                         : NotKnown("getRealmsetId");
    }

    // The client's properties, or null (scripted failure "getClientProperties", unknown client).
    ClientProperties* getClientProperties();
    CZuError isPersonalWorkstationEnabled(bool& flag) const;   // "personalWorkstation"
    CZuError isTidemarchClient(bool& flag) const;              // "tidemarch" (file-sync client)
    CZuError getHostName(std::string& hostName) const;         // "hostName", default the client name
    // Operating-system id ("operatingSystemId", default 0; 118 IBM i, 49 OpenVMS).
    CZuError getOperatingSystemId(int& id) const;
    // The client's job-results directory on this host ("jobResultDirectory"); this host's own
    // client (its physical machine name) answers the agent's job-results root when none is set,
    // every other client an empty text.
    CZuError getjobResultDirectory(std::string& folder) const;

private:
    // A query's status as an error that names the client; the error of a client not known.
    CZuError Answer(int status, const char* query) const;
    CZuError NotKnown(const char* query) const;

    std::string m_name;
    std::unique_ptr<ClientProperties> m_properties;
};
