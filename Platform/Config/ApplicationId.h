#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Config/BackupSet.h"
#include "Platform/Config/Instance.h"
#include "Platform/Config/QDClient.h"
#include "Platform/Config/Realmset.h"
#include "Platform/Config/Subclient.h"

class SubclientConf;

// The job's application id, "<realmset>:<application number>" (for example "2:17"), and the
// entities it names: realmset, client, instance, backup set and subclient. The entities come
// from the subclient fixture of that pair and the client fixture it names.
//
// Status queries answer 0 on success; entity getters answer null when the entity is missing
// (or scripted to fail) and leave the reason in getLastError.
class ApplicationId
{
public:
    // The application type of a proxy client's subclient: its content names paths of that
    // client, not of this host.
    static constexpr uint32_t kProxyClientAppType = 38;

    explicit ApplicationId(const std::string& idText);
    // The subclient of that client, application type, instance, backup set name and subclient
    // name; the default subclient of the backup set when the subclient name is empty.
    ApplicationId(uint64_t realmsetId, uint64_t clientId, uint64_t appTypeId, uint64_t instanceId,
                  const std::string& backupSetName, const std::string& subclientName);
    ~ApplicationId();
    ApplicationId(const ApplicationId&) = delete;
    ApplicationId& operator=(const ApplicationId&) = delete;

    const std::string& GetIdText() const { return m_idText; }

    // 0 when the id names a subclient the server knows; 87 for a malformed text, 1168 when unknown.
    int getApplicationId();
    // Application number (the number after the colon).
    template <typename T>
    int getAppId(T& appNumber)
    {
        int s = Check("getAppId");
        if (s == 0)
            appNumber = T(m_appNumber);
        return s;
    }
    // Application type ("appType", default 29).
    int getAppType(uint64_t& appType, void* context = nullptr);
    int getAppType(uint32_t& appType, void* context = nullptr);
    // Application type as a value (0 when unknown).
    uint64_t getApplicationType();

    Realmset* getRealmset();
    Subclient* getSubclient(void* context = nullptr);
    QDClient* getClient();
    Instance* getInstance();
    BackupSet* getBackupSet(void* context = nullptr);

    // The default subclient of this id's backup set.
    int getDefaultSubClient(SubclientConf& conf);

    uint32_t getLastError() const { return m_lastError; }

    uint32_t GetRealmsetNumber() const { return m_realmsetId; }
    uint32_t GetAppNumber() const { return m_appNumber; }

    // Parses "<realmset>:<number>" (decimal; trailing text after the second number is ignored).
    static bool ParseIdText(const std::string& idText, uint32_t& realmsetId, uint32_t& appNumber);

private:
    int Check(const char* query);
    void Resolve();

    std::string m_idText;
    uint32_t m_realmsetId;
    uint32_t m_appNumber;
    bool m_parsed;
    bool m_resolved;
    uint32_t m_lastError;
    CServerFixtures::RecordPtr m_record;
    std::unique_ptr<Realmset> m_realmset;
    std::unique_ptr<Subclient> m_subclient;
    std::unique_ptr<QDClient> m_client;
    std::unique_ptr<Instance> m_instance;
    std::unique_ptr<BackupSet> m_backupSet;
};

typedef std::shared_ptr<ApplicationId> ApplicationIdPtr;
