#pragma once
#include "Base/CZuError.h"
#include "Base/FXWin32Error.h"

// The job's quit flag as SIGINT and SIGTERM raise it. A signal asks the job to stop as the job
// manager's quit request does (QDJobCtrlClient::checkQuitFlag answers quit), but nobody ends the
// job for it: the phase stops its walk, removes its temporary work files and tells the job
// manager that it failed, with the cause "interrupted by signal N". The host then exits with
// 128 + N. A second signal ends the process at once with that code.
//
// The handler does nothing but store the signal's number in a lock-free atomic (and call _exit
// on the second), both safe in a signal handler; everything else reads the flag.
class CJobInterrupt
{
public:
    // Installs the handler of SIGINT and SIGTERM (system calls under way go on: SA_RESTART).
    static CZuError Install();
    // The number of the first signal that arrived; 0 when none has.
    static int Signal();
    static bool IsRaised() { return Signal() != 0; }
    // The phase's failure for the signal that arrived: Win32 1223 "interrupted by signal N".
    static CZuError Cause();
    static constexpr uint32_t kInterruptedWin32 = FXWin32::kCancelled;

    // What the handler does for the signal (for a test that raises the flag without one).
    static void Raise(int signal);
    // Lowers the flag again (tests).
    static void Reset();
};
