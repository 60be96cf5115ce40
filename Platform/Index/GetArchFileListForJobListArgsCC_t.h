#pragma once
#include <cstdint>
#include <list>

// The question "which archive files do these jobs have" (getArchFileListForJobList).
struct GetArchFileListForJobListArgsCC_t
{
    uint64_t realmsetId = 0;
    std::list<uint64_t> jobIds;
    std::list<int32_t> selectors;  // the snapshot catalog asks with the single selector 1
    uint64_t reserved4 = 0;        // no caller sets it
};
