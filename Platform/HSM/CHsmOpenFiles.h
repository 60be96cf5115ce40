#pragma once
#include <sys/stat.h>

#include <string>

// Whether a file is open or memory-mapped by any process (the HSM stand-in's open-state test,
// which keeps such files from being stubbed).
//
// First by a lease probe: the file is opened for reading without touching its access time and a
// write lease is asked for; the kernel grants it only when no other descriptor or mapping of the
// file exists anywhere, and it is given back at once. Where a lease cannot be had (a file of
// another owner without the lease capability, a file system without leases) every process's
// descriptors (/proc/<pid>/fd) and mappings (/proc/<pid>/maps) are looked through for the file's
// device and inode; processes this one may not look into are passed over.
class CHsmOpenFiles
{
public:
    // 1 when the file (the one st describes) is open or mapped, 0 when not, -1 with errnum when it
    // cannot be told (it vanished or was replaced, or cannot be opened).
    static int Probe(const std::string& path, const struct stat& st, int& errnum);

    // The two ways on their own (tests): -2 from the lease probe means "no lease possible here".
    static int ProbeByLease(const std::string& path, const struct stat& st, int& errnum);
    static int ProbeByProcfs(dev_t device, ino_t inode);
};
