#pragma once

// The index backup job types: the cloud index (type 33) and the single-node index (type 53).
class CIndexBackupJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
