#pragma once
#include <sys/stat.h>

#include <string>

// Whether a file is open or memory-mapped by any process (the HSM stand-in's open-state test,
// which keeps such files from being stubbed or deleted).
//
// First by a lease probe: the file is opened for reading without touching its access time and a
// write lease is asked for; the kernel grants it only when no other descriptor or mapping of the
// file exists anywhere, and it is given back at once. Where a lease cannot be had (a file of
// another owner without the lease capability, a file system without leases) every process's
// descriptors (/proc/<pid>/fd) and mappings (/proc/<pid>/maps) are looked through for the file's
// device and inode. "Not open" is answered only when the descriptors of every process could be
// looked through: a process this one may not look into (another user's, for an agent without
// privileges), or a proc file system that hides other users' processes, leaves the answer open
// (kCannotTell). Mappings that cannot be read are passed over.
class CHsmOpenFiles
{
public:
    // ProbeByLease: no lease possible here.
    static constexpr int kNoLease = -2;
    // Not every process could be looked into: whether the file is open cannot be told.
    static constexpr int kCannotTell = -3;

    // 1 when the file (the one st describes) is open or mapped, 0 when not, kCannotTell with
    // errnum when that cannot be told, -1 with errnum when the file cannot be examined (it
    // vanished or was replaced, or cannot be opened).
    static int Probe(const std::string& path, const struct stat& st, int& errnum);

    // The two ways on their own (tests). ProbeByProcfs: 1, 0 or kCannotTell (errnum then says
    // why, when asked for); bOthersOnly passes over this process's own descriptors and mappings.
    static int ProbeByLease(const std::string& path, const struct stat& st, int& errnum);
    static int ProbeByProcfs(dev_t device, ino_t inode, int* errnum = nullptr, bool bOthersOnly = false);
};
