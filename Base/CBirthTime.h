#pragma once
#include <ctime>

// When an open file was made, as its file system keeps it (statx STATX_BTIME). It cannot be set
// from user space, so a file or folder made in the inode a deleted one had (same device and inode
// number) has another birth time. False where the file system keeps none (it says so, or gives
// zero, as a file system that keeps none may).
class CBirthTime
{
public:
    static bool Of(int fd, struct timespec& birth);
};
