#include "Platform/Services/uxsvc_checkin.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CJobJournal.h"

int uxsvc_checkin(const char* processName)
{
    const std::string name = processName ? processName : "";
    int64_t jobId = CJobJournal::GetCurrentJobId();
    const char* prefix = "skerro_";
    if (jobId <= 0 && name.compare(0, strlen(prefix), prefix) == 0)
        jobId = strtoll(name.c_str() + strlen(prefix), nullptr, 10);
    // The registration's result is not used by the agent; the journal line only records the call.
    FXErrorUtil::Ignore(CJobJournal::Append(jobId, "uxsvc_checkin " + CJobJournal::Quote(name)), FXLOC,
                        "a journal line only records the call; Append has logged its failure");
    return 0;
}
