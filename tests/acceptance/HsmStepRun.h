#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// The launcher (CHsmStepRun) of a run with the delete hook preloaded, told what to do by `hook`
// (the value of SKERRO_DELETE_HOOK, e.g. "save-at-act:<path>"), and these variables besides.
std::vector<std::string> DeleteHookLauncher(const std::string& hook, const std::vector<std::string>& variables = {});

// skerro-hsm (or another program of the agent) run until it stops at a named step (CHsmStep: of
// stubbing, recall, or a removal; the setting "sStopAtStepForTest" of section "HSM" in the agent
// home of the case), then killed there or let go on. Nothing waits by time: the run stops itself
// at the step, and the test sees it stopped.
class CHsmStepRun
{
public:
    // Sets the step ("<name>" or "<name>#<n>"), starts skerro-hsm with the arguments and returns
    // once it stopped at the step or ended; the setting is cleared again for the runs after it.
    // Standard output and error go to files in `folder`. A launcher (a program and its arguments,
    // "/usr/bin/env" with variables) starts skerro-hsm when given.
    CHsmStepRun(const std::string& folder, const std::string& step, const std::vector<std::string>& arguments,
                const std::vector<std::string>& launcher = {});
    // The same with a whole command line (program first) of any program of the agent; its
    // standard error goes to "<name>.err" in `folder`.
    CHsmStepRun(const std::string& folder, const std::string& step, const std::string& name,
                const std::vector<std::string>& command);
    ~CHsmStepRun();
    CHsmStepRun(const CHsmStepRun&) = delete;
    CHsmStepRun& operator=(const CHsmStepRun&) = delete;

    // Whether it stopped at the step (false: it ended before it got there).
    bool Stopped() const { return m_bStopped; }
    // Kills it where it stopped (SIGKILL) and waits for it; true when it died of the kill.
    bool Kill();
    // Lets it go on and waits for its end; its exit code (-1: it did not exit normally).
    int Continue();
    // Its exit code once it ended (-1 while it runs or when it did not exit normally).
    int ExitCode() const { return m_exitCode; }
    // What it printed on standard error so far.
    std::string Err() const;

private:
    void Wait(int options);

    pid_t m_pid;
    bool m_bStopped;
    int m_exitCode;
    int m_signal;
    std::string m_errFile;
};
