#include "IdentificationFixture.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Base/CLogWriter.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Config/QDPlatformInfo.h"

void IdentificationFixture::SetUp()
{
    char templ[] = "/tmp/skerro-identification-XXXXXX";
    char* dir = mkdtemp(templ);
    ASSERT_NE(nullptr, dir);
    m_home = dir;
    const char* old = getenv("SKERRO_HOME");
    m_hadOldHome = old != nullptr;
    if (old)
        m_oldHome = old;
    setenv("SKERRO_HOME", m_home.c_str(), 1);

    m_oldLevel = g_ptrLogWriter->GetLevel();
    g_ptrLogWriter->SetLevel(10);
    g_ptrLogWriter->SetSink([this](int level, const std::string&, int, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(LogLine{level, text});
    });
}

void IdentificationFixture::TearDown()
{
    g_ptrLogWriter->SetSink(CLogWriter::Sink());
    g_ptrLogWriter->SetLevel(m_oldLevel);
    if (m_hadOldHome)
        setenv("SKERRO_HOME", m_oldHome.c_str(), 1);
    else
        unsetenv("SKERRO_HOME");
    std::error_code ec;
    std::filesystem::remove_all(m_home, ec);
}

void IdentificationFixture::Setting(const std::string& name, const std::string& value)
{
    QDPlatformInfo info;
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
    while (in >> token)
        tokens.push_back(token);
    return Args(tokens);
}

std::vector<IdentificationFixture::LogLine> IdentificationFixture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool IdentificationFixture::Logged(int level, const std::string& text) const
{
    for (const LogLine& line : Lines())
        if (line.level == level && line.text.find(text) != std::string::npos)
            return true;
    return false;
}

bool IdentificationFixture::LoggedAnyLevel(const std::string& text) const
{
    for (const LogLine& line : Lines())
        if (line.text.find(text) != std::string::npos)
            return true;
    return false;
}

void IdentificationFixture::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

std::string IdentificationFixture::DumpLog() const
{
    std::string text;
    for (const LogLine& line : Lines())
        text += "  [" + std::to_string(line.level) + "] " + line.text + "\n";
    return text;
}
