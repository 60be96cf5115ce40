#pragma once
#include <cstdint>
#include <vector>

// The question "which archive files of these types does the job have" (getArchFileListForJob2).
struct GetArchFileListForJobArgsCC_t
{
    uint64_t realmsetId = 0;
    uint64_t jobId = 0;
    std::vector<int32_t> fileTypes;  // 1: data archive files; empty: every type
    uint64_t reserved4 = 0;
};
