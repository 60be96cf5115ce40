/*
 * Keeps one record file per job under the server folder, with the job's start as decimal text in
 * Unix seconds. Reading and recording build the path with the same function, so a start saved for
 * job 42 is looked up again in "jobs/42.json".
 */
#include "Platform/JobManager/CJobClientHelper.h"

#include "Base/CAgentHome.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CServerFixtures.h"

std::string CJobClientHelper::JobFile(int64_t llJobId)
{
    return CAgentHome::ServerDirectory() + "/jobs/" + std::to_string(llJobId) + ".json";
}

CZuError CJobClientHelper::GetJobStartTimeByJobId(const std::string& /*strHost*/, int64_t llJobId, CTimeStamp& tsStart)
{
    CServerFixtures::Record record;
    CZuError error = CServerFixtures::Load(JobFile(llJobId), record);
    // A missing file means an unknown job and gets its own code, so callers can tell it from a
    // record that failed to load.
    if (FXErrorUtil::IsWin32(error, FXWin32::kFileNotFound))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "The job manager knows no job %lld", static_cast<long long>(llJobId));
    if (error.IsError())
        return error.Push(FXLOC);
    uint64_t ullSeconds = 0;
    const std::string strText = record.get<std::string>("startTime", "");
    // The INT64_MAX bound keeps the cast below from turning a huge value negative.
    if (!CArguments::ParseWholeNumber(strText, uint64_t(INT64_MAX), ullSeconds))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Job %lld has no start time but [%s]", static_cast<long long>(llJobId),
                                       strText.c_str());
    tsStart = CTimeStamp::FromUnixTime(static_cast<int64_t>(ullSeconds));
    return CZuError::Success();
}

CZuError CJobClientHelper::RecordJobStartTime(int64_t llJobId, int64_t llSeconds)
{
    CServerFixtures::Record record;
    // The first recorded start wins: a later call with other seconds succeeds and writes nothing.
    if (!CServerFixtures::Load(JobFile(llJobId), record).IsError() && !record.get<std::string>("startTime", "").empty())
        return CZuError::Success();
    record.put("startTime", std::to_string(llSeconds));
    CZuError error = CServerFixtures::Save(JobFile(llJobId), record);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
