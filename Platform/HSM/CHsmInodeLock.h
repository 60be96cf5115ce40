#pragma once
#include <sys/types.h>

#include <mutex>

// Keeps this process's own looks at a file out of each other's way.
//
// A lease is refused while any other descriptor of the file is open, this process's own as well,
// and a non-blocking open of a leased file breaks the lease. One file reached through two paths (a
// file system mounted twice, a bind mount) may be examined on one thread while another removes it:
// each would take the other for a process that has the file open, and both would keep it. Every
// piece of code that opens a file for a lease, or holds one, holds this for the file's device and
// inode from before its open until its descriptor is closed. Locks of one thread nest.
class CHsmInodeLock
{
public:
    CHsmInodeLock(dev_t device, ino_t inode);
    ~CHsmInodeLock();
    CHsmInodeLock(const CHsmInodeLock&) = delete;
    CHsmInodeLock& operator=(const CHsmInodeLock&) = delete;

private:
    std::recursive_mutex& m_lock;
};
