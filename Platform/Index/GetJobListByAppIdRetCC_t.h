#pragma once
#include <list>

#include "Platform/Index/JobIdListEl_t.h"

// The jobs of a subclient (getJobListByAppId); a new record has none.
struct GetJobListByAppIdRetCC_t
{
    std::list<JobIdListEl_t> jobList;
};
