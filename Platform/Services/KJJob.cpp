/*
 * Answers job-related questions from the server record, the process focus and the agent's folder
 * layout. The two FileSystemResultPath functions only build a path; their Get counterparts call
 * them, then have CAgentHome create the folder. The output string is set only on success.
 */
#include "Platform/Services/KJJob.h"

#include <sys/stat.h>

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/ApplicationId.h"
#include "Platform/Config/CConfigEntity.h"
#include "Platform/Services/QDPI_Focus.h"

CZuError KJJob::GetServerName(std::string& serverName)
{
    CServerFixtures::RecordPtr server = CServerFixtures::ServerRecord();
    if (int s = CConfigEntity(server, "").FailStatus("GetServerName"))
        return FXErrorUtil::ErrorQDResult(FXLOC, s, "Cannot get the management server's name");
    // A missing name and an empty one are treated alike: both give "keyhub".
    std::string name = server->get<std::string>("name", "");
    serverName = name.empty() ? "keyhub" : name;
    return CZuError::Success();
}

CZuError KJJob::SetFocusClientName(const std::string& clientName)
{
    // QDPI_Focus takes an empty client name as none set and would answer with the host name
    // instead.
    if (clientName.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Empty focus client name");
    QDPI_Focus::setFocusClientName(clientName);
    return CZuError::Success();
}

CZuError KJJob::GetFileSystemResultPathForJobFromApplicationId(const std::string& appIdText, int64_t jobId,
                                                               std::string& path)
{
    uint32_t realmsetId = 0, appNumber = 0;
    // The parsed ids serve as a check only; the path depends on the job id alone.
    if (!ApplicationId::ParseIdText(appIdText, realmsetId, appNumber))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Malformed application id [%s]", appIdText.c_str());
    if (jobId <= 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Invalid job id %lld", static_cast<long long>(jobId));
    const std::string folder = FileSystemResultPathForJob(jobId);
    CZuError e = CAgentHome::EnsureFolder(folder);
    if (e.IsError())
        return e.Push(FXLOC, "Cannot create job results folder [%s]", folder.c_str());
    path = folder;
    return CZuError::Success();
}

std::string KJJob::FileSystemResultPathForJob(int64_t jobId)
{
    // Job 42 gives "<root>/jobs/42".
    return CAgentHome::JobResultsRoot() + "/jobs/" + std::to_string(jobId);
}

std::string KJJob::FileSystemResultPathForSubclient(uint32_t realmsetId, uint32_t appNumber)
{
    // The underscore keeps pairs apart: 1 and 23 give "1_23", 12 and 3 give "12_3".
    return CAgentHome::JobResultsRoot() + "/" + std::to_string(realmsetId) + "_" + std::to_string(appNumber);
}

CZuError KJJob::GetFileSystemResultPathForSubclient(uint32_t realmsetId, uint32_t appNumber, std::string& path)
{
    const std::string folder = FileSystemResultPathForSubclient(realmsetId, appNumber);
    CZuError e = CAgentHome::EnsureFolder(folder);
    // A folder that is there but refused is not one to create.
    struct stat st;
    // Only the message differs between the two failures. lstat also finds a link whose target is
    // missing, which stat would report as absent.
    if (e.IsError() && ::lstat(folder.c_str(), &st) == 0)
        return e.Push(FXLOC, "The subclient results folder [%s] cannot be used", folder.c_str());
    if (e.IsError())
        return e.Push(FXLOC, "Cannot create subclient results folder [%s]", folder.c_str());
    path = folder;
    return CZuError::Success();
}
