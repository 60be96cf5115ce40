#pragma once
#include <cstdint>

// The question "which archive files does this snapshot job have": seven 64-bit fields, all 0
// until set. The backup copies fill the first four.
struct GetArchFileInfoForSnapJob_ArgsCC_t
{
    uint64_t jobId = 0;          // the asking job (a backup copy), or the snapshot job
    uint64_t appNumber = 0;      // the subclient's application number
    uint64_t realmsetId = 0;
    uint64_t snapJobId = 0;      // the snapshot job whose archive files are listed
    uint64_t reserved5 = 0;
    uint64_t reserved6 = 0;
    uint64_t reserved7 = 0;
};
