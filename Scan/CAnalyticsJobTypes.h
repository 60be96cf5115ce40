#pragma once

// The file-analytics job type and the VM indexing types (content indexing, catalog).
class CAnalyticsJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
