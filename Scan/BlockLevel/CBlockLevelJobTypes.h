#pragma once

// The block-level job types: snapshot catalogs and backup copies, and the offline catalog.
class CBlockLevelJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
