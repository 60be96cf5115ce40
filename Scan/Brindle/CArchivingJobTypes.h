#pragma once

// The archiving job types: archiving (type 42) and archive-and-delete (type 55).
class CArchivingJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
