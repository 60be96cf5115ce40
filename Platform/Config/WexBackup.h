#pragma once
#include <cstdint>
#include <string>

// Client software queries.
class WexBackup
{
public:
    // The client's base version text (client "baseVersion"); 1168 for an unknown client.
    static int getClientBaseVersion(int32_t clientId, std::string& version);
};
