/*
 * Builds a temporary agent home whose server records describe client "c1" with subclients 17 and
 * 18. The constructor fills the records and saves them, so a new home can be used at once. Later
 * changes to a record, through the accessors or PutList, stay in memory until Save is called
 * again.
 */
#include "content/CContentTestHome.h"

#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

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
    const std::pair<std::string, const CServerFixtures::Record*> records[] = {
        {CServerFixtures::ClientFile("c1"), &m_client},
        {CServerFixtures::SubclientFile(2, 17), &m_default},
        {CServerFixtures::SubclientFile(2, 18), &m_second},
        {CServerFixtures::ServerFile(), &m_server},
    };
    for (const auto& record : records)
    {
        const CZuError error = CServerFixtures::Save(record.first, *record.second);
        // ASSERT returns from Save at the first failure and leaves the remaining records
        // unwritten.
        ASSERT_FALSE(error.IsError()) << record.first << ": " << error.AsString();
    }
}

void CContentTestHome::PutList(CServerFixtures::Record& record, const std::string& key,
                               const std::vector<std::string>& values)
{
    // Children with empty names are how a property tree holds an array.
    CServerFixtures::Record list;
    for (const std::string& value : values)
        list.push_back(std::make_pair("", CServerFixtures::Record(value)));
    // With '\0' as separator a key containing dots stays one name, whereas "instance.id" above
    // makes two levels. An existing list under the key is replaced.
    record.put_child(CServerFixtures::Record::path_type(key, '\0'), list);
}
