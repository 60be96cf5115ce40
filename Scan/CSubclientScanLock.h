#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Base/FXWin32Error.h"

// One scan at a time per subclient. Every scan of a subclient works in the subclient's results
// folder: it deletes the previous job's work files and writes its own under fixed names, so a
// second scan running at the same time would delete or replace the first one's files while the
// first still reports success.
//
// The holder keeps an exclusive flock on the file kFileName inside the folder (opened without
// following a link, close-on-exec, created 0600) and writes "<job id> <process id> <process start
// time>" into it, so that a scan turned away can name the holder. The kernel releases the lock
// when the holder's process ends, however it ends; the file itself stays (removing it would let
// a third scan lock a new file while the second still holds the old one).
//
// Only a scan of the agent holds the subclient. A lock held by any other process (an account that
// could open the file while it was granted access keeps its descriptor) blocks nothing: the agent
// makes a new lock file (under a temporary name, locked, then exchanged with the old one in one
// step) and says so in the log. A free lock file that is not the one the agent made (not owned by
// the agent's account, or open to group or others) is replaced the same way. The holder is the process the kernel names for the lock
// (/proc/locks); it is a scan of the agent when it runs as the agent's account (real user id), or
// it is the process the file names (same id and start time) and root is its saved id (a scan
// while impersonated). Where the kernel names no holder, the process the file names must run.
// Not thread-safe: one job owns one lock.
class CSubclientScanLock
{
public:
    // Hidden, and matched by no work-file pattern of the folder's sweeps.
    static const char* const kFileName;
    // The start of the names of the marks of jobs whose removals may be unsettled
    // (CUnsettledRemovals), which belong to the folder as the lock does.
    static const char* const kUnsettledRemovalsPrefix;
    // Whether a name in the folder is one of the folder's own files (the lock, the marks), never a
    // job's work file: no sweep, copy or collect file of the folder's work files takes it.
    static bool BelongsToFolder(const std::string& strName);
    // Win32 ERROR_LOCK_VIOLATION: another scan holds the subclient.
    static constexpr uint32_t kBusyWin32 = FXWin32::kLockViolation;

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

    // Removes what writers killed while writing left in the held folder: every temporary file of
    // a work file ("<name>.tmp.XXXXXX", CAtomicFileWriter::IsTemporaryName), whichever target it
    // was for, as CAtomicFileWriter::RemoveStaleTemporariesIn removes them (regular files only,
    // none a writer of this process holds). Only while the lock is held (no other scan of the
    // subclient writes there meanwhile): otherwise nothing is removed and the answer says so.
    // vecRemoved: the names removed.
    CZuError RemoveStaleTemporaries(std::vector<std::string>& vecRemoved) const;

    bool IsHeld() const { return m_fd >= 0; }
    // The last Take failed: the job holds nothing in the folder.
    bool WasRefused() const { return m_bRefused; }
    const std::string& GetPath() const { return m_strPath; }

private:
    // What a lock file says of its holder.
    struct SHolder
    {
        int64_t llJobId = 0;
        pid_t pid = 0;
        uint64_t ullStart = 0;
    };
    enum EVerdict
    {
        eFree,     // the lock is this object's now
        eBusy,     // a scan of the agent holds it
        eReplace,  // held by something else, or not the agent's file: a new one is made
        eAgain     // the file changed meanwhile: try again
    };

    static CZuError Open(const std::string& strPath, int& fd);
    static SHolder ReadHolder(int fd);
    // Whether the file is the one the agent makes: owned by its account, nothing for others.
    static bool IsAgentFile(const struct stat& status);
    // Whether the process that holds the flock of this file is a scan of the agent.
    static bool IsAgentHolder(const struct stat& status, const SHolder& recorded, std::string& strWhy);
    // Locks (and judges) the open file; on eFree the file is locked and recorded.
    EVerdict TryFile(int fd, const std::string& strPath, int64_t llJobId, SHolder& holder);
    // Makes a new lock file, locks it and puts it in place of the file judged (same device and
    // inode); eFree with m_fd set, eAgain when the name changed meanwhile.
    EVerdict Replace(const std::string& strFolder, const struct stat& judged, int64_t llJobId);
    static bool WriteHolder(int fd, int64_t llJobId);

    int m_fd;
    bool m_bRefused;
    std::string m_strPath;
};
