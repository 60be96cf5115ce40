/*
 * Supplies the agent's folders and the server's host name as texts kept by QDPI_Base.
 */
#include "Platform/Services/QDPI_PlatformBase.h"

#include <stdlib.h>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Platform/Config/CServerFixtures.h"
#include "Platform/Services/KJJob.h"

QDPI_PlatformBase::QDPI_PlatformBase() {}
QDPI_PlatformBase::~QDPI_PlatformBase() {}

const char* QDPI_PlatformBase::getBaseHomeDirectory() { return Keep(CAgentHome::Root()); }

const char* QDPI_PlatformBase::getLogFilesDirectory() { return Keep(CAgentHome::LogDirectory()); }

const char* QDPI_PlatformBase::getRegistryDirectory()
{
    const char* relocated = getenv("SKERRO_HOME");
    // A variable that is set but empty counts as not relocated.
    if (relocated && *relocated)
        return Keep(CAgentHome::Root() + "/Registry");
    return Keep("/etc/QuendrelRegistry");
}

const char* QDPI_PlatformBase::getKeyhubHostName()
{
    std::string name;
    CServerFixtures::RecordPtr server = CServerFixtures::ServerRecord();
    name = server->get<std::string>("hostName", "");
    // GetServerName writes its output only on success, so after a failure the caller gets an empty
    // string, not null.
    if (name.empty())
        FXErrorUtil::Ignore(KJJob::GetServerName(name), FXLOC, "no server name: the host name stays empty");
    return Keep(name);
}
