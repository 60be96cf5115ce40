#pragma once

// The file-system backup (type 5) with the SQLite change store, when the caller asks for it.
class CSQLiteStoreJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
