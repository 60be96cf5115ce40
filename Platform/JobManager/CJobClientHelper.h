#pragma once
#include <cstdint>
#include <string>

#include "Base/CTimeStamp.h"
#include "Base/CZuError.h"

// What the job manager knows of earlier jobs. Stand-in: the server fixture
// "<server folder>/jobs/<job id>.json", {"startTime": "<Unix seconds>"}; skerro-admin records a
// snapshot job's start when it takes the job's first snapshot.
class CJobClientHelper
{
public:
    static std::string JobFile(int64_t llJobId);

    // The start time of a job: Win32 1168 when the job manager does not know the job, Win32 13
    // when its record holds no whole number of seconds. The host name is the management server's.
    static CZuError GetJobStartTimeByJobId(const std::string& strHost, int64_t llJobId, CTimeStamp& tsStart);
    // Records a job's start time unless one is recorded already.
    static CZuError RecordJobStartTime(int64_t llJobId, int64_t llSeconds);
};
