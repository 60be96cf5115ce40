#pragma once

// The Lorestack scan (type 15): the file-system job with the Lorestack callback.
class CLorestackJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
