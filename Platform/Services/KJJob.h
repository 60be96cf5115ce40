#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// Job services of the agent: the management server's name, the focus client and the
// job-results folders. Folder layout under the job-results root (CAgentHome::JobResultsRoot):
//   <root>/<realmset>_<application number>   the subclient's folder (all work files of its jobs)
//   <root>/jobs/<job id>                     one job's own folder
// Folders are created 0750 on demand and never through a symbolic link planted in their place.
// A job knows its subclient from its application id; a folder's name never tells it (a job may
// keep its work files in its own folder).
class KJJob
{
public:
    // The management server's name: server.json "name", else "keyhub".
    static CZuError GetServerName(std::string& serverName);
    // Makes the client the process's focus client (QDPI_Focus::getFocusClientName).
    static CZuError SetFocusClientName(const std::string& clientName);

    // The job's own folder, for an application id "<realmset>:<number>" (the id must parse).
    static CZuError GetFileSystemResultPathForJobFromApplicationId(const std::string& appIdText, int64_t jobId,
                                                                   std::string& path);
    // Where a job's own folder is (made by the call above), without making it.
    static std::string FileSystemResultPathForJob(int64_t jobId);
    // Where the subclient's results folder is (made by the call below), without making it.
    static std::string FileSystemResultPathForSubclient(uint32_t realmsetId, uint32_t appNumber);
    static CZuError GetFileSystemResultPathForSubclient(uint32_t realmsetId, uint32_t appNumber,
                                                        std::string& path);
};
