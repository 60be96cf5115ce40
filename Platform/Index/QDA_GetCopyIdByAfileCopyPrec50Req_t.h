#pragma once
#include <cstdint>

// The archive manager's question "which copy of this archive file is there": the file's two
// reference values and its realmset id.
struct QDA_GetCopyIdByAfileCopyPrec50Req_t
{
    uint64_t field1 = 0;  // archive-file reference 3
    uint64_t field2 = 0;  // archive-file reference 2
    uint64_t field3 = 0;  // realmset id
    uint64_t field4 = 0;
};
