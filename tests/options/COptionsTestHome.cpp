#include "options/COptionsTestHome.h"

#include <cstdlib>
#include <ftw.h>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

#include "Base/CLogWriter.h"
#include "Platform/Config/QDPassword.h"
#include "Platform/Config/QDPlatformInfo.h"

const char* const COptionsTestHome::kAppId = "2:17";

namespace
{
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

std::mutex g_captureLock;
} // namespace

COptionsTestHome::COptionsTestHome() : m_hadHome(false)
{
    char pattern[] = "/tmp/skerro_options_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_root = made;
    if (const char* old = getenv("SKERRO_HOME"))
    {
        m_hadHome = true;
        m_oldHome = old;
    }
    setenv("SKERRO_HOME", m_root.c_str(), 1);

    m_client.put("name", "c1");
    m_client.put("id", std::to_string(kClientId));
    m_client.put("baseVersion", " Release 11 Update 20 ");
    m_client.put("properties.openVMSProxyClientId", "0");

    m_subclient.put("client", "c1");
    m_subclient.put("realmset", "2");
    m_subclient.put("appType", "29");
    m_subclient.put("name", "default");
    m_subclient.put("instance.id", "1");
    Save();
}

COptionsTestHome::~COptionsTestHome()
{
    if (m_hadHome)
        setenv("SKERRO_HOME", m_oldHome.c_str(), 1);
    else
        unsetenv("SKERRO_HOME");
    nftw(m_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void COptionsTestHome::Save()
{
    CServerFixtures::Save(CServerFixtures::ClientFile("c1"), m_client);
    CServerFixtures::Save(CServerFixtures::SubclientFile(2, 17), m_subclient);
    CServerFixtures::Save(CServerFixtures::ServerFile(), m_server);
}

void COptionsTestHome::AddControlHost(uint32_t id, const std::string& user, const std::string& plainPassword,
                                      const std::string& url)
{
    CServerFixtures::Record host;
    host.put("id", std::to_string(id));
    host.put("user", user);
    host.put("password", QDPassword::Encrypt(plainPassword));
    host.put("arrayId", url);
    CServerFixtures::Save(CServerFixtures::ControlHostFile(id), host);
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

COptionsLogCapture::COptionsLogCapture(int level) : m_oldLevel(g_ptrLogWriter->GetLevel()), m_lines(new std::vector<Line>)
{
    std::vector<Line>* lines = m_lines;
    g_ptrLogWriter->SetSink([lines](int lineLevel, const std::string&, int, const std::string& text) {
        std::lock_guard<std::mutex> guard(g_captureLock);
        lines->push_back(Line{lineLevel, text});
    });
    g_ptrLogWriter->SetLevel(level);
}

COptionsLogCapture::~COptionsLogCapture()
{
    g_ptrLogWriter->SetSink(CLogWriter::Sink());
    g_ptrLogWriter->SetLevel(m_oldLevel);
    delete m_lines;
}

std::vector<std::string> COptionsLogCapture::Lines() const
{
    std::lock_guard<std::mutex> guard(g_captureLock);
    std::vector<std::string> out;
    for (const Line& line : *m_lines)
        out.push_back(line.text);
    return out;
}

size_t COptionsLogCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> guard(g_captureLock);
    size_t n = 0;
    for (const Line& line : *m_lines)
        if (line.text.find(text) != std::string::npos)
            ++n;
    return n;
}

bool COptionsLogCapture::ContainsAtLevel(int level, const std::string& text) const
{
    std::lock_guard<std::mutex> guard(g_captureLock);
    for (const Line& line : *m_lines)
        if (line.level == level && line.text.find(text) != std::string::npos)
            return true;
    return false;
}
