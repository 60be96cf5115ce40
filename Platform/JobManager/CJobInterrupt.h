#pragma once
#include "Base/CZuError.h"
#include "Base/FXWin32Error.h"

// The job's quit flag as SIGINT and SIGTERM raise it. A signal asks the job to stop as the job
// manager's quit request does (QDJobCtrlClient::checkQuitFlag answers quit), but nobody ends the
// job for it: the phase stops its walk, removes its temporary work files and tells the job
// manager that it failed, with the cause "interrupted by signal N". The host then exits with
// 128 + N.
//
// The shutdown is bounded: the first signal arms a timer of kShutdownSeconds (SIGALRM); if the
// process has not ended by then (a file system that hangs), it ends with 128 + N as it stands.
// Further signals do not cut the shutdown short, so that the job manager's report and the
// removal of the temporary files are not lost; each says on standard error that the job is
// stopping already.
//
// The handler does nothing but store the signal's number in a lock-free atomic, arm the timer
// and write its note (alarm, write and _exit are safe in a signal handler); everything else
// reads the flag.
class CJobInterrupt
{
public:
    // The longest the shutdown after the first signal may take before the process ends.
    static constexpr unsigned kShutdownSeconds = 30;

    // Installs the handler of SIGINT and SIGTERM (system calls under way go on: SA_RESTART) and
    // that of the shutdown's timer (SIGALRM), then unblocks SIGINT and SIGTERM, so that one that
    // came while they were blocked is taken. `program` starts the note of a further signal.
    static CZuError Install(const char* program = "skerro");
    // The number of the first signal that arrived; 0 when none has.
    static int Signal();
    static bool IsRaised() { return Signal() != 0; }
    // The phase's failure for the signal that arrived: Win32 1223 "interrupted by signal N".
    static CZuError Cause();
    static constexpr uint32_t kInterruptedWin32 = FXWin32::kCancelled;

    // Raises the flag as the handler does for the signal, without arming the timer (for a test
    // that raises the flag without one). True for the first signal, false when one came before.
    static bool Raise(int signal);
    // Lowers the flag again (tests).
    static void Reset();
};
