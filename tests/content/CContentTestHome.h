#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Config/CServerFixtures.h"
#include "support/CTempAgentHome.h"

// An agent home with one client "c1" and, in its default backup set, the default subclient
// "2:17" and a second subclient "2:18" named "data". Records are saved with Save().
class CContentTestHome : public CTempAgentHome
{
public:
    static const char* const kDefaultAppId;  // "2:17"
    static const char* const kSecondAppId;   // "2:18"

    CContentTestHome();

    CServerFixtures::Record& Default() { return m_default; }
    CServerFixtures::Record& Second() { return m_second; }
    CServerFixtures::Record& Server() { return m_server; }
    void Save();

    static void PutList(CServerFixtures::Record& record, const std::string& key, const std::vector<std::string>& values);

private:
    CServerFixtures::Record m_client;
    CServerFixtures::Record m_default;
    CServerFixtures::Record m_second;
    CServerFixtures::Record m_server;
};
