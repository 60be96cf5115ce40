#pragma once

// The on-demand job types: client on-demand (no callback of its own), on-demand and proxy-client.
class COnDemandJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
