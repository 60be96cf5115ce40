#pragma once
#include <cstdint>
#include <string>

// The answer to GetLastAfileOfCycleArgs_t: the last archive file of the cycle. Only its creation
// time (the third number after the text) is read.
struct GetLastAfileOfCycleRet_t
{
    uint64_t archFileId = 0;
    uint64_t jobId = 0;
    uint64_t fileType = 0;
    uint64_t reserved4 = 0;
    std::string text;
    uint64_t reserved5 = 0;
    uint64_t reserved6 = 0;
    uint64_t creationTime = 0;   // Unix seconds
    uint64_t reserved8 = 0;
};
