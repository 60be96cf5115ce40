#pragma once

// The snapshot job types: backup copies (with and without a scan, with the DB), catalogs, deferred
// catalogs and catalogs indexed straight into the search index.
class CSnapshotJobTypes
{
public:
    // Enters the types in the job-type table (CScanJobTypeTable).
    static void Register();
};
