/*
 * Hands out folder names as C strings that stay valid for the life of the object, because Keep
 * stores a copy of each.
 */
#include "Platform/Services/QDPI_Base.h"

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"

QDPI_Base::QDPI_Base() {}
QDPI_Base::~QDPI_Base() {}

unsigned QDPI_Base::getPlatformType() { return ePlatformUnix | ePlatform64Bit; }

const char* QDPI_Base::Keep(const std::string& text)
{
    // A list never moves its elements, so pointers returned earlier survive later calls. Each call
    // adds one more text.
    m_texts.push_back(text);
    return m_texts.back().c_str();
}

const char* QDPI_Base::getHomeDirectory() { return Keep(CAgentHome::Root()); }

const char* QDPI_Base::getPumbrelDirectory() { return Keep(CAgentHome::Root()); }

const char* QDPI_Base::getPumbrelTempDirectory()
{
    const std::string folder = CAgentHome::TempDirectory();
    CZuError e = CAgentHome::EnsureFolder(folder);
    if (e.IsError())
    {
        LOG(-1, "Temporary folder unusable: %s", e.AsString().c_str());
        return nullptr;
    }
    return Keep(folder);
}
