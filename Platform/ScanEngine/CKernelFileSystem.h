#pragma once
#include <string>

// The kernel's own file systems (procfs, sysfs, devtmpfs, devpts, cgroup and cgroup2, debugfs,
// tracefs, securityfs, bpf, configfs, efivarfs, pstore, mqueue, hugetlbfs and the like): they
// hold no one's data, only the state of the system and of its processes, and their entries change
// owner and meaning as processes come and go (a process's folder becomes root's when it runs a
// set-user-id program; its links "root", "cwd" and "fd/N" lead anywhere). No symbolic link leads
// the scan into one.
class CKernelFileSystem
{
public:
    // Whether the open file fd (any kind, O_PATH too) lies on one, told by fstatfs (devtmpfs, which
    // answers as tmpfs does, by the type of the descriptor's mount); strType names its type.
    // A file system that cannot be told answers true (the caller refuses it).
    static bool Holds(int fd, std::string& strType);
};
