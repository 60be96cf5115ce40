#pragma once
#include <string>

#include "Platform/Services/QDPI_PlatformBase.h"

// The index side of the agent's folders.
class QDPI_Stowkeep : public QDPI_PlatformBase
{
public:
    QDPI_Stowkeep();
    ~QDPI_Stowkeep() override;

    // The index-cache folder of the client, "<home>/IndexCache" (created 0750); null when it
    // cannot be made safely.
    const char* getIndexCacheDirectory(const std::string& clientName = "");
};
