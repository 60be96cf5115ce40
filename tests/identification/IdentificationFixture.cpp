/*
 * Gives each test its own agent home and log capture, and fills that home with the data that the
 * code under test reads. SetUp creates the home first, and the helpers then write settings and
 * server records. Tests store this data before they run an identification, and afterwards query
 * the captured log.
 */
#include "IdentificationFixture.h"

#include <sstream>

#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/QDPlatformInfo.h"

void IdentificationFixture::SetUp()
{
    // If the path check fails, SetUp returns early and gtest skips the test body but still calls
    // TearDown, where resetting the empty log pointer does no harm.
    m_tempHome.reset(new CTempAgentHome("skerro-identification"));
    ASSERT_FALSE(m_tempHome->Path().empty());
    m_home = m_tempHome->Path();
    m_log.reset(new CLogCapture(10));
}

void IdentificationFixture::TearDown()
{
    // Released in reverse order of creation, so the capture ends while the home still exists.
    m_log.reset();
    m_tempHome.reset();
}

void IdentificationFixture::Setting(const std::string& name, const std::string& value)
{
    QDPlatformInfo info;
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(0, info.setString("FileSystemAgent", name, value));
}

void IdentificationFixture::RemoveSetting(const std::string& name)
{
    QDPlatformInfo info;
    ASSERT_EQ(0, info.deleteValue("FileSystemAgent", name));
}

void IdentificationFixture::Subclient(uint32_t realmset, uint32_t app, uint64_t appType,
                                      const std::vector<std::pair<std::string, std::string>>& values)
{
    Record record;
    record.put("appType", std::to_string(appType));
    record.put("client", "c1");
    // The extra values come last because put replaces an existing entry, so a test can override
    // the defaults above. Dots build nested nodes: "backupSet.onDemand" becomes onDemand below
    // backupSet.
    for (const auto& value : values)
        record.put(value.first, value.second);
    CZuError error = CServerFixtures::Save(CServerFixtures::SubclientFile(realmset, app), record);
    ASSERT_FALSE(error.IsError()) << error.AsString();
}

void IdentificationFixture::Client(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values)
{
    Record record;
    record.put("name", name);
    record.put("id", "1");
    for (const auto& value : values)
        record.put(value.first, value.second);
    CZuError error = CServerFixtures::Save(CServerFixtures::ClientFile(name), record);
    ASSERT_FALSE(error.IsError()) << error.AsString();
}

std::shared_ptr<CCommandLineArguments> IdentificationFixture::Args(const std::vector<std::string>& tokens)
{
    return std::make_shared<CCommandLineArguments>(tokens);
}

std::shared_ptr<CCommandLineArguments> IdentificationFixture::Args(const std::string& line)
{
    std::vector<std::string> tokens;
    std::istringstream in(line);
    std::string token;
    // Extraction skips runs of blanks, so "-a 2:17 " gives two tokens and an empty line gives an
    // empty list. Quotes have no special meaning.
    while (in >> token)
        tokens.push_back(token);
    return Args(tokens);
}

std::vector<IdentificationFixture::LogLine> IdentificationFixture::Lines() const { return m_log->Lines(); }

bool IdentificationFixture::Logged(int level, const std::string& text) const { return m_log->HasPart(level, text); }

bool IdentificationFixture::LoggedAnyLevel(const std::string& text) const { return m_log->Count(text) != 0; }

void IdentificationFixture::ClearLog() { m_log->Clear(); }

std::string IdentificationFixture::DumpLog() const { return m_log->Dump(); }
