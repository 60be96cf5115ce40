#pragma once
#include "Platform/Services/QDPI_Keyclient.h"

// Platform information of the file-system agent.
class QDPI_FileSystemAgent : public QDPI_Keyclient
{
public:
    QDPI_FileSystemAgent();
    ~QDPI_FileSystemAgent() override;
};
