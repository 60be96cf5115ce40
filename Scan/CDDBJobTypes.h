#pragma once

// The deduplication-database job type.
class CDDBJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
