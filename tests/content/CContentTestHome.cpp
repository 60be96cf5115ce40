#include "content/CContentTestHome.h"

#include <stdexcept>

const char* const CContentTestHome::kDefaultAppId = "2:17";
const char* const CContentTestHome::kSecondAppId = "2:18";

namespace
{
void FillSubclient(CServerFixtures::Record& record, const char* appNumber, const char* name)
{
    record.put("client", "c1");
    record.put("realmset", "2");
    record.put("appNumber", appNumber);
    record.put("appType", "29");
    record.put("name", name);
    record.put("instance.id", "1");
    record.put("backupSet.id", "1");
}
} // namespace

CContentTestHome::CContentTestHome() : CTempAgentHome("skerro_content")
{
    if (Path().empty())
        throw std::runtime_error("mkdtemp failed");
    m_client.put("name", "c1");
    m_client.put("id", "5");
    FillSubclient(m_default, "17", "default");
    m_default.put("options.defaultSubclient", "true");
    FillSubclient(m_second, "18", "data");
    Save();
}

void CContentTestHome::Save()
{
    CServerFixtures::Save(CServerFixtures::ClientFile("c1"), m_client);
    CServerFixtures::Save(CServerFixtures::SubclientFile(2, 17), m_default);
    CServerFixtures::Save(CServerFixtures::SubclientFile(2, 18), m_second);
    CServerFixtures::Save(CServerFixtures::ServerFile(), m_server);
}

void CContentTestHome::PutList(CServerFixtures::Record& record, const std::string& key,
                               const std::vector<std::string>& values)
{
    CServerFixtures::Record list;
    for (const std::string& value : values)
        list.push_back(std::make_pair("", CServerFixtures::Record(value)));
    record.put_child(CServerFixtures::Record::path_type(key, '\0'), list);
}
