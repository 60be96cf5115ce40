/*
 * Creates the job-results root on demand and returns its path as a kept text; the client name
 * passed in does not affect the result.
 */
#include "Platform/Services/QDPI_Keyclient.h"

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"

QDPI_Keyclient::QDPI_Keyclient() {}
QDPI_Keyclient::~QDPI_Keyclient() {}

const char* QDPI_Keyclient::getJobResultsDirectory(const std::string&)
{
    const std::string folder = CAgentHome::JobResultsRoot();
    CZuError e = CAgentHome::EnsureFolder(folder);
    if (e.IsError())
    {
        LOG(-1, "Job results folder unusable: %s", e.AsString().c_str());
        return nullptr;
    }
    return Keep(folder);
}
