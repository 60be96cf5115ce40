#pragma once
#include <sys/types.h>

#include <array>
#include <mutex>
#include <set>
#include <tuple>

// The entries an archive-and-delete job itself took out of folders, known by identity: the
// device, the inode of the folder the entry was in and the inode of the entry. A file the job
// moved aside counts in the folder it was in and in the private folder it went into; a private
// folder the job made or removed counts in the folder it was made in. A walker that listed such an
// entry (through another mount point of the same file system, say) before the job acted on it
// cannot read its status afterwards: that failure is the job's own doing, not an entry the scan
// could not read. Anything else that vanishes stays a failure, and so does an entry merely named
// like a private folder.
//
// The act that takes the entry out runs under Acting(ino) and is added before that lock is let go;
// IsOwn waits for an act under way on the same inode. So an entry found gone once the act began
// is known as the job's by the time IsOwn answers; an entry found gone before is not.
//
// Threads: safe from any scan thread.
class CArchiveOwnEntries
{
public:
    // Held across an act that takes the entry ino out of a folder and its Add.
    std::mutex& Acting(ino_t ino) const { return m_acting[ino % kStripes]; }
    void Add(dev_t dev, ino_t folder, ino_t ino);
    bool IsOwn(dev_t dev, ino_t folder, ino_t ino) const;

private:
    static const size_t kStripes = 64;
    mutable std::array<std::mutex, kStripes> m_acting;
    mutable std::mutex m_lock;
    std::set<std::tuple<dev_t, ino_t, ino_t>> m_entries;
};
