#pragma once
#include <cstdint>

// One job of a subclient's job list (getJobListByAppId).
struct JobIdListEl_t
{
    uint64_t jobId = 0;
};
