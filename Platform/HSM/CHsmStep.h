#pragma once

// The named steps of stubbing and recall (CHsmStubMaker), and of the removals of the delete job and
// the stub pruner ("removal-<step>", CArchiveLeasedRemoval), for tests that stop the program at
// one of them and kill it there, and for the log (level 2, "HSM step <name>").
//
// Test hook: the setting "sStopAtStepForTest" of section "HSM" (read once per process) names a
// step, "<name>" or "<name>#<n>" for its n-th time in the process; reaching it, the process stops
// itself (SIGSTOP), and the test that waits for it kills it.
class CHsmStep
{
public:
    static void Reached(const char* name);
};
