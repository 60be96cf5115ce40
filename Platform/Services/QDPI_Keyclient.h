#pragma once
#include <string>

#include "Platform/Services/QDPI_PlatformBase.h"

class QDPI_Keyclient : public QDPI_PlatformBase
{
public:
    QDPI_Keyclient();
    ~QDPI_Keyclient() override;

    // The job-results root of the client (created 0750); null when it cannot be made safely.
    const char* getJobResultsDirectory(const std::string& clientName = "");
};
