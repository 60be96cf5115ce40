#pragma once
#include <cstdint>

// The mount an open file or an entry belongs to, as the system numbers it (statx STATX_MNT_ID):
// unlike the device number, it tells two mounts of one file system apart (a bind mount shows the
// folders a mount inside the other hides). False where the system does not tell it.
class CMountId
{
public:
    static bool Of(int fd, uint64_t& mountId);
    // The entry strName of the folder dirFd, not followed when it is a link.
    static bool At(int dirFd, const char* strName, uint64_t& mountId);
};
