/*
 * Builds the fixture records of a small server in memory and writes them as files that the code
 * under test then loads. The constructor fills in a working default set and saves it, so a test
 * changes only the fields it cares about and saves again through Save or Apply. Control hosts and
 * agent settings bypass the records and are stored at once.
 */
#include "options/COptionsTestHome.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>

#include "Platform/Config/QDPassword.h"
#include "Platform/Config/QDPlatformInfo.h"

const char* const COptionsTestHome::kAppId = "2:17";

COptionsTestHome::COptionsTestHome() : CTempAgentHome("skerro_options")
{
    // An exception, because gtest's fatal assertions cannot be used in a constructor.
    if (Path().empty())
        throw std::runtime_error("mkdtemp failed");

    m_client.put("name", "c1");
    m_client.put("id", std::to_string(kClientId));
    m_client.put("baseVersion", " Release 11 Update 20 ");
    m_client.put("properties.openVMSProxyClientId", "0");

    // The client name and the realmset must agree with the file names used in Save and with
    // kAppId, "2:17".
    m_subclient.put("client", "c1");
    m_subclient.put("realmset", "2");
    m_subclient.put("appType", "29");
    m_subclient.put("name", "default");
    m_subclient.put("instance.id", "1");
    Save();
}

void COptionsTestHome::Save()
{
    // The file names are fixed, so changing the name field of a record does not move its file.
    const std::pair<std::string, const CServerFixtures::Record*> records[] = {
        {CServerFixtures::ClientFile("c1"), &m_client},
        {CServerFixtures::SubclientFile(2, 17), &m_subclient},
        {CServerFixtures::ServerFile(), &m_server},
    };
    for (const auto& record : records)
    {
        const CZuError error = CServerFixtures::Save(record.first, *record.second);
        // A failed assertion leaves only this function; the calling test goes on.
        ASSERT_FALSE(error.IsError()) << record.first << ": " << error.AsString();
    }
}

void COptionsTestHome::Apply(const Fields& subclient, const Fields& client)
{
    // Fields add up over the defaults and over earlier calls.
    for (const auto& field : subclient)
        m_subclient.put(field.first, field.second);
    for (const auto& field : client)
        m_client.put(field.first, field.second);
    Save();
}

void COptionsTestHome::AddControlHost(uint32_t id, const std::string& user, const std::string& plainPassword,
                                      const std::string& url)
{
    CServerFixtures::Record host;
    host.put("id", std::to_string(id));
    host.put("user", user);
    host.put("password", QDPassword::Encrypt(plainPassword));
    host.put("arrayId", url);
    const CZuError error = CServerFixtures::Save(CServerFixtures::ControlHostFile(id), host);
    ASSERT_FALSE(error.IsError()) << error.AsString();
}

void COptionsTestHome::SetSetting(const std::string& name, const std::string& value, const std::string& section)
{
    QDPlatformInfo settings;
    settings.setString(section, name, value);
}

bool COptionsTestHome::GetSetting(const std::string& name, uint64_t& value, const std::string& section)
{
    QDPlatformInfo settings;
    return settings.getNumber(section, name, value) != 0;
}

std::string RowTestName(const std::string& description)
{
    std::string name;
    bool upper = true;
    for (char c : description)
    {
        // The cast matters: isalnum is undefined for a negative char. A separator is dropped and
        // the next character raised, so "file-extent options" gives "FileExtentOptions".
        // Descriptions that differ only in punctuation would give the same name, which gtest
        // rejects.
        if (!std::isalnum(static_cast<unsigned char>(c)))
        {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}
