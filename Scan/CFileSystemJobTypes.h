#pragma once

// The file-system job types of the scan core: the file-system backup (type 5), the disaster-recovery
// backup (type 2) and the file-system scan of a snapshot catalog that fell back (type 3, no callback
// of its own).
class CFileSystemJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
