#pragma once
#include <cstdint>

#include "Platform/Index/GetArchFileListForJobRetCC_t.h"

// One archive file of a job with its flags (getArchFileListForJob2): the record of
// GetArchFileListForJobRetCC_t followed by a flags field nobody reads.
struct GetArchFileListForJobRetWithFlagsCC_t : public GetArchFileListForJobRetCC_t
{
    uint64_t flags = 0;
};
