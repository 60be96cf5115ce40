#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One snapshot job that was never copied.
struct GetUnMaterializedSnaps_Info
{
    uint64_t snapJobId = 0;
    uint64_t realmsetId = 0;
    uint64_t backupLevel = 0;
    uint64_t reserved4 = 0;
};

// The answer: the snapshot jobs in the archive manager's order, and flags.
struct GetUnMaterializedSnapsRet_t
{
    // Bit 0: jobs of the current cycle have been aged or deleted.
    static constexpr uint64_t kJobsAgedInCycle = 1;

    std::vector<GetUnMaterializedSnaps_Info> snapJobs;
    uint64_t flags = 0;
    uint64_t reserved3 = 0;
    std::string reserved4;
    std::string reserved5;
};
