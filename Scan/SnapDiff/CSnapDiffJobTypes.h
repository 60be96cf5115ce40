#pragma once

// The SnapDiff catalog job type (type 44) and the checks job identification makes of a snapshot
// catalog of a SnapDiff engine.
class CSnapDiffJobTypes
{
public:
    // Enters the type and the checks in the job-type table (CScanJobTypeTable).
    static void Register();
};
