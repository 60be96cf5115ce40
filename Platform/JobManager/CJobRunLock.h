#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "Base/CZuError.h"
#include "Base/FXWin32Error.h"

// One run at a time per job id. Two processes that run the same job would both talk to its job
// manager: the journal would get two completions for one job, and the job manager would hear
// failure and success for it. The host takes this lock before its first call to the job manager
// and keeps it for the life of the process; a second run of the job is refused before it reports
// anything.
//
// The lock is an exclusive flock on kFileName in the job's own folder of the agent home
// (CAgentHome::JobDirectory, made as EnsureFolder makes folders: the agent's, closed to group
// writes and to others), opened without following a link, non-blocking, close-on-exec and created
// 0600, as the subclient's scan lock opens its file. The holder writes "<process id> <process
// start time>" into it, so that a run turned away can name the process it waits for. The kernel
// gives the lock back when the holder ends, however it ends; the file stays.
// Not thread-safe: one host owns one lock.
class CJobRunLock
{
public:
    // Hidden, beside the job's journal.
    static const char* const kFileName;
    // Win32 ERROR_BUSY: another run of the job holds it.
    static constexpr uint32_t kBusyWin32 = FXWin32::kBusy;

    CJobRunLock();
    ~CJobRunLock();
    CJobRunLock(const CJobRunLock&) = delete;
    CJobRunLock& operator=(const CJobRunLock&) = delete;

    // Takes the lock of the job, without waiting. Busy: Win32 170 "job N is already running
    // (process P)". A job folder or lock file that is not what the agent makes, or cannot be
    // made, opened or locked: the error with the path and the system's text. Taking it again
    // for the same job while held does nothing.
    CZuError Take(int64_t llJobId);
    bool IsHeld() const { return m_fd >= 0; }
    int64_t GetJobId() const { return m_llJobId; }

    static std::string LockFile(int64_t llJobId);

private:
    void Release();

    int m_fd;
    int64_t m_llJobId;
};
