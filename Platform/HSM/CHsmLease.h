#pragma once
#include <sys/stat.h>

#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/HSM/CHsmLeaseSignal.h"

// A lease (fcntl F_SETLEASE) on a file the stand-in is changing, held from before its data is
// read until the change is complete, so that no other process uses the file meanwhile unnoticed.
//
// A write lease (stubbing) is granted only while no other descriptor or mapping of the file
// exists anywhere; a read lease (recall) only while no one has it open for writing. Once held,
// another process that opens the file (for writing, under a read lease) waits, and the lease
// shows a pending break: Broken() tells, and the caller puts the file back as it was before it
// gives the lease up, which lets the opener go on. The kernel's lease-break signal (SIGIO) cannot
// end the process while the lease is held (CHsmLeaseSignal).
//
// Where no lease can be had (a file system without leases, an agent that does not own the file
// and lacks the lease capability), every other process's descriptors and mappings are looked
// through instead (CHsmOpenFiles), when taking it and at each Broken(); a process that cannot be
// looked into refuses, as an open file does.
class CHsmLease
{
public:
    CHsmLease() = default;
    ~CHsmLease();
    CHsmLease(const CHsmLease&) = delete;
    CHsmLease& operator=(const CHsmLease&) = delete;

    // Takes the lease on the open file (fd, with status st; a write lease needs fd to be the
    // process's only descriptor of it). Win32 32 when another process has the file open (bWrite:
    // at all, else for writing) or mapped; another error when that cannot be told.
    CZuError Take(int fd, const struct stat& st, bool bWrite, const std::string& path);
    // Whether another process opened the file, or asked to, since Take; why says so.
    bool Broken(std::string& why) const;
    // Gives the lease up (a waiting opener goes on); done by the destructor too.
    void Release();

private:
    int m_fd = -1;
    bool m_bLease = false;
    bool m_bWrite = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    uid_t m_owner = 0;
    std::unique_ptr<CHsmLeaseSignal> m_ptrSignal;
};
