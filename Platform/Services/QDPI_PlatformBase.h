#pragma once
#include "Platform/Services/QDPI_Base.h"

class QDPI_PlatformBase : public QDPI_Base
{
public:
    QDPI_PlatformBase();
    ~QDPI_PlatformBase() override;

    const char* getBaseHomeDirectory();
    const char* getLogFilesDirectory();
    // The management server's host name (server.json "hostName", else the server name).
    const char* getKeyhubHostName();
    // The agent's registry folder: "/etc/QuendrelRegistry", or "<home>/Registry" when the agent
    // home is relocated (SKERRO_HOME), so that nothing outside a relocated home is touched.
    const char* getRegistryDirectory();
};
