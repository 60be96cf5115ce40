#pragma once
#include <cstdint>

// The question "which jobs does this subclient have" (getJobListByAppId).
struct GetJobListByAppIdArgsCC_t
{
    uint64_t appNumber = 0;  // the subclient's application number
};
