#pragma once

#include <cstdint>

// One record of a folder listing as getdents64 returns it (the kernel's struct linux_dirent64,
// which no user-space header declares); d_reclen leads to the next record.
struct LinuxDirent64
{
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// "." and "..", which every listing holds and no walk enters.
inline bool IsSelfOrParent(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}
