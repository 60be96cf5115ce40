#pragma once
#include <cstdint>

// What the index carry-forward worker needs to have the index side copy a backup job's index into
// the index cache.
struct CCarryForwardBackupIndexInput
{
    uint64_t clientId = 0;
    uint64_t appType = 0;            // carried, not used by the worker
    uint64_t backupSetId = 0;
    int64_t backupJobId = 0;         // the job whose index is carried forward
    uint64_t appId = 0;              // the subclient id
    uint64_t advancedOption1 = 0;
    uint64_t advancedOption9 = 3600;
    int32_t backupType = 0;
    uint64_t realmsetId = 2;
};
