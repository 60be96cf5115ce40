/*
 * Runs a program as a child until it stops itself at a named step, then kills it there or lets it
 * finish. The constructor puts the step in the agent's settings, starts the child and waits for a
 * stop or an end. A positive m_pid means a child not yet reaped, and Kill, Continue and the
 * destructor act only then.
 */
#include "HsmStepRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Config/QDPlatformInfo.h"
#include "support/CTempAgentHome.h"
#include "support/RunProgram.h"

namespace
{
void SetStep(const std::string& step) { QDPlatformInfo().setString("HSM", "sStopAtStepForTest", step); }

std::vector<std::string> HsmToolCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& launcher)
{
    // The launcher comes first because env replaces itself with the program after it, so m_pid is
    // the tool's own process.
    std::vector<std::string> argv = launcher;
    argv.push_back(SKERRO_HSM_TOOL_PROGRAM);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}
}  // namespace

std::vector<std::string> DeleteHookLauncher(const std::string& hook, const std::vector<std::string>& variables)
{
    std::vector<std::string> launcher = {"/usr/bin/env", std::string("LD_PRELOAD=") + SKERRO_DELETE_HOOK_LIBRARY,
                                         "ASAN_OPTIONS=verify_asan_link_order=0", "SKERRO_DELETE_HOOK=" + hook};
    // Variables must precede the program name, since env takes the first word without "=" as the
    // command.
    launcher.insert(launcher.end(), variables.begin(), variables.end());
    return launcher;
}

CHsmStepRun::CHsmStepRun(const std::string& folder, const std::string& step, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& launcher)
    : CHsmStepRun(folder, step, "skerro-hsm", HsmToolCommand(arguments, launcher))
{
}

CHsmStepRun::CHsmStepRun(const std::string& folder, const std::string& step, const std::string& name,
                         const std::vector<std::string>& argv)
    : m_pid(-1), m_bStopped(false), m_exitCode(-1), m_signal(0), m_errFile(folder + "/" + name + ".err")
{
    const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err = open(m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    SetStep(step);
    if (out >= 0 && err >= 0)
        m_pid = StartProgram(argv, out, err);
    if (out >= 0)
        close(out);
    if (err >= 0)
        close(err);
    // WUNTRACED makes waitpid return on a stop too, not just on an end.
    if (m_pid > 0)
        Wait(WUNTRACED);
    SetStep("");
}

CHsmStepRun::~CHsmStepRun()
{
    if (m_pid > 0)
        Kill();
}

void CHsmStepRun::Wait(int options)
{
    int status = 0;
    if (waitpid(m_pid, &status, options) != m_pid)
        return;
    if (WIFSTOPPED(status))
    {
        m_bStopped = true;
        return;
    }
    m_bStopped = false;
    // Exit 1 gives code 1 and signal 0; death by SIGKILL gives code -1 and signal 9.
    m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Once reaped, the pid may be reused, so it is forgotten and never signalled again.
    m_pid = -1;
}

bool CHsmStepRun::Kill()
{
    if (m_pid <= 0)
        return false;
    // SIGKILL ends a stopped process without SIGCONT, so it runs nothing past the step.
    kill(m_pid, SIGKILL);
    Wait(0);
    return m_signal == SIGKILL;
}

int CHsmStepRun::Continue()
{
    if (m_pid <= 0)
        return m_exitCode;
    kill(m_pid, SIGCONT);
    Wait(0);
    return m_exitCode;
}

std::string CHsmStepRun::Err() const { return CTempAgentHome::ReadFile(m_errFile); }
