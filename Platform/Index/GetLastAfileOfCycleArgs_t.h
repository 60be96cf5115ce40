#pragma once
#include <cstdint>

// The question "when was the last archive file of this archive file's cycle made".
struct GetLastAfileOfCycleArgs_t
{
    uint64_t archFileId = 0;
    uint64_t reserved2 = 0;      // no caller sets it
    uint64_t jobId = 0;          // the first field of the archive file's record
    uint64_t fileType = 0;       // 6: metadata archive files
};
