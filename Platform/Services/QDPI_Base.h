#pragma once
#include <list>
#include <string>

// Platform information of the agent.
class QDPI_Base
{
public:
    // Bit set of the platform: 1 Windows, 2 Unix, 4 64-bit. Linux answers 2 | 4.
    enum
    {
        ePlatformWindows = 1,
        ePlatformUnix = 2,
        ePlatform64Bit = 4
    };

    QDPI_Base();
    virtual ~QDPI_Base();

    static unsigned getPlatformType();
    // The agent home (CAgentHome::Root).
    const char* getHomeDirectory();
    const char* getPumbrelDirectory();
    // The agent's own temporary folder (created 0750; null when it cannot be made safely).
    const char* getPumbrelTempDirectory();

protected:
    // Keeps a returned text alive as long as the object.
    const char* Keep(const std::string& text);

private:
    std::list<std::string> m_texts;
};
