/*
 * Creates the index-cache folder below the agent home on demand and returns its kept path,
 * whatever client name is passed.
 */
#include "Platform/Services/QDPI_Stowkeep.h"

#include "Base/CAgentHome.h"
#include "Base/CLogWriter.h"

QDPI_Stowkeep::QDPI_Stowkeep() {}
QDPI_Stowkeep::~QDPI_Stowkeep() {}

const char* QDPI_Stowkeep::getIndexCacheDirectory(const std::string&)
{
    const std::string folder = CAgentHome::Root() + "/IndexCache";
    CZuError e = CAgentHome::EnsureFolder(folder);
    if (e.IsError())
    {
        LOG(-1, "Index cache folder unusable: %s", e.AsString().c_str());
        return nullptr;
    }
    return Keep(folder);
}
