#pragma once
#include <cstdint>
#include <string>

#include "Base/CZuError.h"

// One scan at a time per subclient. Every scan of a subclient works in the subclient's results
// folder: it deletes the previous job's work files and writes its own under fixed names, so a
// second scan running at the same time would delete or replace the first one's files while the
// first still reports success.
//
// The holder keeps an exclusive flock on the file kFileName inside the folder (opened without
// following a link, close-on-exec, created 0600) and writes its job id into it, so that a scan
// turned away can name the holder. The kernel releases the lock when the holder's process ends,
// however it ends; the file itself stays (removing it would let a third scan lock a new file
// while the second still holds the old one). Not thread-safe: one job owns one lock.
class CSubclientScanLock
{
public:
    // Hidden, and matched by no work-file pattern of the folder's sweeps.
    static const char* const kFileName;
    // Win32 ERROR_LOCK_VIOLATION: another scan holds the subclient.
    static const uint32_t kBusyWin32 = 33;

    CSubclientScanLock();
    ~CSubclientScanLock();
    CSubclientScanLock(const CSubclientScanLock&) = delete;
    CSubclientScanLock& operator=(const CSubclientScanLock&) = delete;

    // Takes the lock of the folder for the job, without waiting. Busy: Win32 33 "another scan of
    // this subclient is running: job N" (the holder's id as it wrote it). A lock file that cannot
    // be opened or locked: its errno with the file and the errno's text. Taking it again while
    // held does nothing.
    CZuError Take(const std::string& strFolder, int64_t llJobId);
    // Gives the lock back (nothing when not held).
    void Release();

    bool IsHeld() const { return m_fd >= 0; }
    // The last Take failed: the job holds nothing in the folder.
    bool WasRefused() const { return m_bRefused; }
    const std::string& GetPath() const { return m_strPath; }

private:
    static CZuError Open(const std::string& strPath, int& fd);
    // The job id the holder wrote into the open lock file; 0 when there is none to read yet.
    static int64_t ReadHolder(int fd);

    int m_fd;
    bool m_bRefused;
    std::string m_strPath;
};
