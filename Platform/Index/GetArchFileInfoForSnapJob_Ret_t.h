#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Index/GetArchFileListForJobRetCC_t.h"

// The answer to GetArchFileInfoForSnapJob_ArgsCC_t: six numbers nobody reads, the host name of
// the data mover that holds the snapshot job's archive files, and those archive files.
struct GetArchFileInfoForSnapJob_Ret_t
{
    uint64_t reserved1 = 0;
    uint64_t reserved2 = 0;
    uint64_t reserved3 = 0;
    uint64_t reserved4 = 0;
    uint64_t reserved5 = 0;
    uint64_t reserved6 = 0;
    std::string strDataMoverHost;
    std::vector<GetArchFileListForJobRetCC_t> archiveFiles;
};
