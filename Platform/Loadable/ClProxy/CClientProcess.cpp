#include "Platform/Loadable/ClProxy/CClientProcess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace
{
// Without a process descriptor, how often the end of the process is looked for.
const int kEndPollMs = 10;

// A descriptor that is readable once the process has ended; -1 where the system has none.
int OpenProcessDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}
}  // namespace

SPluginError CClientProcess::Start(const std::vector<std::string>& args, int fdForClient)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The client's end becomes its descriptor 3 (dup2 clears close-on-exec there).
    posix_spawn_file_actions_adddup2(&actions, fdForClient, 3);
    // Its own process group, no signal held: the agent's terminal does not stop it behind the
    // agent's back, and the agent's SIGTERM reaches it and whatever it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return SPluginError::ErrNo(rc, "Cannot start the client process [" + args[0] + "]");
    m_pid = pid;
    // The child is not reaped yet, so its number is still its own.
    m_pidFd = OpenProcessDescriptor(pid);
    return SPluginError::Success();
}

bool CClientProcess::HasEnded()
{
    if (m_pid <= 0 || m_bEnded)
        return true;
    // Looked at, not reaped: until it is, its number and its group are not given to another.
    siginfo_t info;
    std::memset(&info, 0, sizeof(info));
    int rc;
    while ((rc = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 && errno == EINTR)
    {
    }
    if (rc == 0 && info.si_pid != m_pid)
        return false;
    m_bEnded = true;
    if (rc == 0)
    {
        m_bKnown = true;
        m_bSignalled = info.si_code != CLD_EXITED;
        m_nCode = info.si_status;
    }
    else
        // It cannot be waited for (the system reaped it, as it does when SIGCHLD is ignored).
        m_bReaped = true;
    return true;
}

bool CClientProcess::WaitForEnd(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!HasEnded())
    {
        const long long left = static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        if (m_pidFd >= 0)
        {
            pollfd end = {m_pidFd, POLLIN, 0};
            (void)::poll(&end, 1, int(left));
        }
        else
            (void)::poll(nullptr, 0, int(left < kEndPollMs ? left : kEndPollMs));
    }
    return true;
}

void CClientProcess::SignalGroup(int nSignal)
{
    // Only while the process is not reaped: its group is still its own then.
    if (!m_bReaped && ::kill(-m_pid, nSignal) != 0)
        (void)::kill(m_pid, nSignal);
}

void CClientProcess::Reap()
{
    if (!m_bReaped)
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    m_bReaped = true;
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    m_pidFd = -1;
}

void CClientProcess::Stop(int nOwnEndMs)
{
    if (m_pid <= 0 || (m_bReaped && m_pidFd < 0))
        return;
    if (WaitForEnd(nOwnEndMs))
        // What it started and left running goes with it.
        SignalGroup(SIGTERM);
    else
    {
        SignalGroup(SIGTERM);
        if (!WaitForEnd(kTermGraceMs))
            SignalGroup(SIGKILL);
    }
    Reap();
}

std::string CClientProcess::HowItEnded() const
{
    if (!m_bEnded)
        return std::string();
    if (!m_bKnown)
        return "exit status not known";
    if (!m_bSignalled)
        return "exit status " + std::to_string(m_nCode);
    const char* name = ::strsignal(m_nCode);
    return "signal " + std::to_string(m_nCode) + (name ? std::string(", ") + name : std::string());
}
