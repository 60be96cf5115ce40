/*
 * Turns an application id, given as text or found by client, type, instance and names, into a
 * subclient record and the entities built on it. Status queries and entity getters go through
 * Check, which looks the record up on first use and keeps the result. Entities are created on
 * first request and owned by this object, so the returned pointers must not outlive it. A success
 * does not reset m_lastError, so it is meaningful only right after a call that failed.
 */
#include "Platform/Config/ApplicationId.h"

#include <cstdlib>

#include "Base/CLogWriter.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/FsBackupSet.h"
#include "Platform/Config/GPFSSubclient.h"

namespace
{
const uint32_t kNotFound = FXWin32::kNotFound;
const uint32_t kBadId = 87;

std::string Text(const CServerFixtures::Record& record, const char* key, const char* def = "")
{
    return record.get<std::string>(key, def);
}
} // namespace

// The outputs are written only when both numbers have passed. "2:17" and "2:17:x" both give 2 and
// 17, while "2", ":17" and "2:" fail.
bool ApplicationId::ParseIdText(const std::string& idText, uint32_t& realmsetId, uint32_t& appNumber)
{
    const char* p = idText.c_str();
    char* end = nullptr;
    // strtoull would skip blanks and accept a sign, so the first character must be a digit.
    if (*p < '0' || *p > '9')
        return false;
    unsigned long long r = strtoull(p, &end, 10);
    if (*end != ':' || r > UINT32_MAX)
        return false;
    p = end + 1;
    if (*p < '0' || *p > '9')
        return false;
    unsigned long long a = strtoull(p, &end, 10);
    if (a > UINT32_MAX)
        return false;
    realmsetId = uint32_t(r);
    appNumber = uint32_t(a);
    return true;
}

ApplicationId::ApplicationId(const std::string& idText)
    : m_idText(idText), m_realmsetId(0), m_appNumber(0), m_parsed(false), m_resolved(false), m_lastError(0)
{
    m_parsed = ParseIdText(idText, m_realmsetId, m_appNumber);
}

// Compares each subclient of the realmset with the arguments, taking defaults for fields its
// record lacks. The first match supplies the id; without one m_parsed stays false and later
// queries answer 87.
ApplicationId::ApplicationId(uint64_t realmsetId, uint64_t clientId, uint64_t appTypeId, uint64_t instanceId,
                             const std::string& backupSetName, const std::string& subclientName)
    : m_realmsetId(0), m_appNumber(0), m_parsed(false), m_resolved(false), m_lastError(0)
{
    std::string clientName;
    if (!CServerFixtures::FindClientById(clientId, &clientName))
        return;
    for (const auto& ids : CServerFixtures::ListSubclients())
    {
        if (ids.first != realmsetId)
            continue;
        CServerFixtures::RecordPtr r = CServerFixtures::FindSubclient(ids.first, ids.second);
        if (!r || Text(*r, "client") != clientName || Text(*r, "appType", "29") != std::to_string(appTypeId) ||
            Text(*r, "instance.id", "1") != std::to_string(instanceId) ||
            Text(*r, "backupSet.name", "defaultBackupSet") != backupSetName)
            continue;
        // An empty name selects by the default flag, whatever the subclient is called.
        bool match = subclientName.empty() ? CConfigEntity::IsYesText(Text(*r, "options.defaultSubclient"))
                                           : Text(*r, "name", "default") == subclientName;
        if (match)
        {
            m_realmsetId = ids.first;
            m_appNumber = ids.second;
            m_parsed = true;
            m_idText = std::to_string(ids.first) + ":" + std::to_string(ids.second);
            return;
        }
    }
}

ApplicationId::~ApplicationId() {}

void ApplicationId::Resolve()
{
    if (m_resolved)
        return;
    // Set before the lookup, so a failed lookup is not repeated: a subclient defined later is not
    // seen by this object.
    m_resolved = true;
    if (m_parsed)
        m_record = CServerFixtures::FindSubclient(m_realmsetId, m_appNumber);
}

// The common gate: a malformed id answers first, then an unknown subclient, then a failure
// scripted for the query, which can only be read once there is a record. After a 0 m_record is not
// null, and the callers dereference it on that ground.
int ApplicationId::Check(const char* query)
{
    Resolve();
    if (!m_parsed)
        return int(m_lastError = kBadId);
    if (!m_record)
        return int(m_lastError = kNotFound);
    CConfigEntity entity(m_record, "");
    if (int s = entity.FailStatus(query))
    {
        m_lastError = uint32_t(s);
        return s;
    }
    return 0;
}

int ApplicationId::getApplicationId() { return Check("getApplicationId"); }

int ApplicationId::getAppType(uint64_t& appType, void*)
{
    if (int s = Check("getAppType"))
        return s;
    char* end = nullptr;
    std::string text = Text(*m_record, "appType", "29");
    unsigned long long v = strtoull(text.c_str(), &end, 10);
    // The whole text must be a number: "29x" is refused and appType keeps its value.
    if (text.empty() || *end)
        return int(m_lastError = FXWin32::kInvalidData);
    appType = v;
    return 0;
}

int ApplicationId::getAppType(uint32_t& appType, void* context)
{
    uint64_t v = 0;
    if (int s = getAppType(v, context))
        return s;
    // Without this test 4294967325 would be cut down to 29.
    if (v > UINT32_MAX)
        return int(m_lastError = FXWin32::kInvalidData);
    appType = uint32_t(v);
    return 0;
}

// A failure gives 0 here, with its reason in getLastError.
uint64_t ApplicationId::getApplicationType()
{
    uint64_t v = 0;
    return getAppType(v) == 0 ? v : 0;
}

Realmset* ApplicationId::getRealmset()
{
    if (Check("getRealmset"))
        return nullptr;
    if (!m_realmset)
        m_realmset.reset(new Realmset(m_record));
    return m_realmset.get();
}

Subclient* ApplicationId::getSubclient(void*)
{
    if (Check("getSubclient"))
        return nullptr;
    // The class is chosen once, on the first successful call; a kind not listed here gives a plain
    // Subclient.
    if (!m_subclient)
    {
        std::string kind = Text(*m_record, "kind", "plain");
        if (kind == "gpfs")
            m_subclient.reset(new GPFSSubclient(m_record));
        else if (kind == "distributed")
            m_subclient.reset(new DistributedSubclient(m_record));
        else
            m_subclient.reset(new Subclient(m_record));
    }
    return m_subclient.get();
}

QDClient* ApplicationId::getClient()
{
    if (Check("getClient"))
        return nullptr;
    if (!m_client)
    {
        // The client has a record of its own, found by the name in the subclient's record. A
        // failed search is not remembered, so the next call tries again.
        CServerFixtures::RecordPtr client = CServerFixtures::FindClient(Text(*m_record, "client"));
        if (!client)
        {
            m_lastError = kNotFound;
            return nullptr;
        }
        m_client.reset(new QDClient(client));
    }
    return m_client.get();
}

Instance* ApplicationId::getInstance()
{
    if (Check("getInstance"))
        return nullptr;
    if (!m_instance)
        m_instance.reset(new Instance(m_record));
    return m_instance.get();
}

BackupSet* ApplicationId::getBackupSet(void*)
{
    if (Check("getBackupSet"))
        return nullptr;
    if (!m_backupSet)
    {
        // Only the exact text "false" gives a plain BackupSet; a missing value counts as a
        // file-system one.
        if (Text(*m_record, "backupSet.fileSystem", "true") != "false")
            m_backupSet.reset(new FsBackupSet(m_record));
        else
            m_backupSet.reset(new BackupSet(m_record));
    }
    return m_backupSet.get();
}

int ApplicationId::getDefaultSubClient(SubclientConf& conf)
{
    if (int s = Check("getDefaultSubClient"))
        return s;
    for (const auto& ids : CServerFixtures::ListSubclients())
    {
        CServerFixtures::RecordPtr r = CServerFixtures::FindSubclient(ids.first, ids.second);
        // The realmset is compared as well as the backup set, and a listed subclient whose record
        // is not found is skipped. The first one flagged as default wins, and conf is assigned
        // only then.
        if (r && ids.first == m_realmsetId && CServerFixtures::SameBackupSet(*r, *m_record) &&
            CConfigEntity::IsYesText(Text(*r, "options.defaultSubclient")))
        {
            conf.Assign(r);
            return 0;
        }
    }
    return int(m_lastError = kNotFound);
}
