#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/CBag.h"
#include "Platform/Config/CServerFixtures.h"
#include "support/CLogCapture.h"
#include "support/CTempAgentHome.h"

// A private agent home for one test: a fresh temporary folder that SKERRO_HOME points at, with
// one client ("c1", id 42), one subclient ("2:17" of that client) and a server record, all
// editable before Save. The destructor restores SKERRO_HOME and removes the folder.
class COptionsTestHome : public CTempAgentHome
{
public:
    static const char* const kAppId;   // "2:17"
    static const uint64_t kClientId = 42;
    // Backup-configuration message of a distributed subclient with two data access nodes.
    static constexpr const char* kTwoNodes =
        "<App_DataAccessNodes><nodes clientId=\"3\" clientName=\"n1\"/><nodes clientId=\"4\" clientName=\"n2\"/>"
        "</App_DataAccessNodes>";

    typedef std::vector<std::pair<const char*, const char*>> Fields;  // fixture path -> value

    COptionsTestHome();

    const std::string& Root() const { return Path(); }

    CServerFixtures::Record& Client() { return m_client; }
    CServerFixtures::Record& Subclient() { return m_subclient; }
    CServerFixtures::Record& Server() { return m_server; }

    // Writes the three records as fixtures.
    void Save();
    // Puts the fields into the subclient and the client record, then saves.
    void Apply(const Fields& subclient, const Fields& client);
    // A control host whose password is stored encrypted.
    void AddControlHost(uint32_t id, const std::string& user, const std::string& plainPassword,
                        const std::string& url);

    // Agent settings ("FileSystemAgent" unless another section is named).
    void SetSetting(const std::string& name, const std::string& value,
                    const std::string& section = "FileSystemAgent");
    bool GetSetting(const std::string& name, uint64_t& value, const std::string& section = "FileSystemAgent");

private:
    CServerFixtures::Record m_client;
    CServerFixtures::Record m_subclient;
    CServerFixtures::Record m_server;
};

// A test name for a table row: the letters and digits of its description, words joined.
std::string RowTestName(const std::string& description);

// Collects the log lines written while it lives (at the given level) and restores the writer.
class COptionsLogCapture : public CLogCapture
{
public:
    explicit COptionsLogCapture(int level = 0) : CLogCapture(level) {}

    bool Contains(const std::string& text) const { return Count(text) != 0; }
    // Whether a line of this level contains the text.
    bool ContainsAtLevel(int level, const std::string& text) const { return HasPart(level, text); }
};
