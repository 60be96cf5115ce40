#pragma once
#include <cstdint>

// Which scan job types may clean up a subclient's old job-results folders.
class CFSJobResultCleanup
{
public:
    // Server record list "cleanupJobTypes" when present; otherwise types 2 and 5.
    static bool IsScanJobTypeQualifiedForCleanup(uint32_t jobType);
};
