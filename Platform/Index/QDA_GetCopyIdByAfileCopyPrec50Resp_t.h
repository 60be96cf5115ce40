#pragma once
#include <cstdint>

// The archive manager's answer to QDA_GetCopyIdByAfileCopyPrec50Req_t: field 1 is the copy id (0:
// no copy), field 8 is 1 when the archive file is pruned. The other fields are not read.
struct QDA_GetCopyIdByAfileCopyPrec50Resp_t
{
    uint64_t field1 = 0;
    uint64_t field2 = 0;
    uint64_t field3 = 0;
    uint64_t field4 = 0;
    uint64_t field5 = 0;
    uint64_t field6 = 0;
    uint64_t field7 = 0;
    uint64_t field8 = 0;
};
