#include "Platform/Loadable/ClProxy/CClientProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

extern char** environ;

namespace
{
// Without a process descriptor, how often the end of the process is looked for.
const int kEndPollMs = 10;
// How often the rest of the client's group is looked for, once the client has ended.
const int kGroupPollMs = 20;
// What of /proc/<pid>/stat is read: the fields up to the process group, whatever the name.
const size_t kStatBytes = 512;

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

long long MsUntil(std::chrono::steady_clock::time_point deadline)
{
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
}

#if defined(SYS_close_range)
const long kCloseRange = SYS_close_range;
#else
// The same number on every architecture that has it (Linux 5.9).
const long kCloseRange = 436;
#endif
// close_range's flag that marks the range close-on-exec instead of closing it (Linux 5.11).
const unsigned kCloseRangeCloexec = 1U << 2;

// The descriptor limit, read before the fork (a plug-in links nothing of the agent's, which has
// the same for the programs it starts itself).
int DescriptorLimit()
{
    const int kFallback = 1048576;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(kFallback))
        return kFallback;
    return int(limit.rlim_cur);
}

// In the child: every descriptor from `first` on is closed at exec, marked or not (async-signal-
// safe calls only; one by one up to `limit` where the kernel lacks the flag).
void CloseOnExecFrom(int first, int limit)
{
    if (::syscall(kCloseRange, (unsigned)first, ~0U, kCloseRangeCloexec) == 0)
        return;
    for (int fd = first; fd < limit; ++fd)
        (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The child between fork and exec. The agent has threads: only async-signal-safe calls here.
[[noreturn]] void RunClient(char* const* argv, char* const* envp, int fdForClient, int report, pid_t agent, int limit)
{
    int err = 0;
    // Its own process group; SIGKILL once the thread that started it ends (with the agent, too).
    if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        err = errno;
    // The agent ended before the signal was asked for: nobody would stop the client.
    else if (::getppid() != agent)
        ::_exit(127);
    // The client's end becomes its descriptor 3, kept open across exec.
    else if (fdForClient == 3 ? ::fcntl(3, F_SETFD, 0) != 0 : ::dup2(fdForClient, 3) != 3)
        err = errno;
    else
    {
        // The agent's handlers are not the client's: a signal let in before exec takes its default.
        for (int sig = 1; sig < NSIG; ++sig)
        {
            struct sigaction action;
            if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL)
            {
                action.sa_handler = SIG_DFL;
                action.sa_flags = 0;
                (void)::sigaction(sig, &action, nullptr);
            }
        }
        // Nothing else of the agent's reaches the client: every descriptor above its own 3 goes at
        // exec (the report pipe is kept until then).
        CloseOnExecFrom(4, limit);
        // No signal held.
        sigset_t none;
        sigemptyset(&none);
        (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv, envp);
        err = errno;
    }
    // The reason reaches the agent through the report pipe, which exec would have closed.
    while (::write(report, &err, sizeof(err)) < 0 && errno == EINTR)
    {
    }
    ::_exit(127);
}

// Whether a process other than `group` itself lives in the process group `group`; true when it
// cannot be told. Only asked while the group's leader is not reaped, so the number is still its
// group's. The kernel writes /proc/<pid>/stat: it is read capped, without following a link, and
// its name field (which the process chooses) is skipped up to its last ")".
bool OthersInGroup(pid_t group)
{
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* proc = procFd >= 0 ? ::fdopendir(procFd) : nullptr;
    if (!proc)
    {
        if (procFd >= 0)
            ::close(procFd);
        return true;
    }
    bool bOthers = false;
    while (!bOthers)
    {
        const dirent* entry = ::readdir(proc);
        if (!entry)
            break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == long(group))
            continue;
        const std::string stat = std::string(entry->d_name) + "/stat";
        const int fd = ::openat(procFd, stat.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;  // it has ended meanwhile
        char text[kStatBytes + 1];
        ssize_t length;
        while ((length = ::read(fd, text, kStatBytes)) < 0 && errno == EINTR)
        {
        }
        ::close(fd);
        if (length <= 0)
            continue;
        text[length] = '\0';
        const char* fields = std::strrchr(text, ')');
        char state = 0;
        long parent = 0;
        long memberOf = 0;
        // "<pid> (<name>) <state> <parent> <group> ...": an ended member (Z, X) is past signals.
        if (fields && std::sscanf(fields + 1, " %c %ld %ld", &state, &parent, &memberOf) == 3)
            bOthers = memberOf == long(group) && state != 'Z' && state != 'X';
    }
    ::closedir(proc);
    return bOthers;
}
}  // namespace

SPluginError CClientProcess::Start(const std::vector<std::string>& args, int fdForClient)
{
    // The parent-death signal fires when the thread that forked ends, not the agent: the client is
    // started from a thread of its own that lives until it is reaped (Reap). That thread takes no
    // signal of the agent's: it starts with all of them held.
    SPluginError result;
    bool bDone = false;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &previous);
    try
    {
        m_starter = std::thread([this, &args, fdForClient, &result, &bDone]() {
            SPluginError error = Spawn(args, fdForClient);
            std::unique_lock<std::mutex> lock(m_mutex);
            result = error;
            bDone = true;
            m_changed.notify_all();
            if (!error.IsError())
                m_changed.wait(lock, [this]() { return m_bRelease; });
        });
    }
    catch (const std::system_error& error)
    {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return SPluginError::ErrNo(error.code().value(), "Cannot start the client process [" + args[0] +
                                                             "]: no thread to start it from");
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&bDone]() { return bDone; });
    }
    if (result.IsError())
    {
        m_starter.join();
        return result;
    }
    // The child is not reaped yet, so its number is still its own.
    m_pidFd = OpenProcessDescriptor(m_pid);
    return SPluginError::Success();
}

SPluginError CClientProcess::Spawn(const std::vector<std::string>& args, int fdForClient)
{
    const std::string cannot = "Cannot start the client process [" + args[0] + "]";
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Why the program could not be started: a pipe that exec closes. Its writing end lies above 3,
    // where the client's descriptor goes.
    int report[2] = {-1, -1};
    if (::pipe2(report, O_CLOEXEC) != 0)
    {
        const int err = errno;
        return SPluginError::ErrNo(err, cannot);
    }
    const int reportWrite = ::fcntl(report[1], F_DUPFD_CLOEXEC, 4);
    const int dupErr = errno;
    ::close(report[1]);
    if (reportWrite < 0)
    {
        ::close(report[0]);
        return SPluginError::ErrNo(dupErr, cannot);
    }
    const pid_t agent = ::getpid();
    const int limit = DescriptorLimit();
    const pid_t pid = ::fork();
    if (pid == 0)
        RunClient(argv.data(), environ, fdForClient, reportWrite, agent, limit);
    const int forkErr = errno;
    ::close(reportWrite);
    if (pid < 0)
    {
        ::close(report[0]);
        return SPluginError::ErrNo(forkErr, cannot);
    }
    // Its own group from this side too, so that no signal to the group comes before it is one (it
    // fails once the client has done so and started the program).
    (void)::setpgid(pid, pid);
    int err = 0;
    ssize_t length;
    while ((length = ::read(report[0], &err, sizeof(err))) < 0 && errno == EINTR)
    {
    }
    ::close(report[0]);
    if (length != 0)
    {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        return SPluginError::ErrNo(length == ssize_t(sizeof(err)) ? err : EIO, cannot);
    }
    m_pid = pid;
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
        const long long left = MsUntil(deadline);
        if (left <= 0)
            return false;
        if (m_pidFd >= 0)
        {
            pollfd end = {m_pidFd, POLLIN, 0};
            (void)::poll(&end, 1, int(left));
        }
        else
            (void)::poll(nullptr, 0, int(std::min<long long>(left, kEndPollMs)));
    }
    return true;
}

bool CClientProcess::WaitForGroupEnd(int nTimeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    if (!WaitForEnd(nTimeoutMs))
        return false;
    // A reaped process's group number may be another's by now: nothing of it is looked for.
    while (!m_bReaped && OthersInGroup(m_pid))
    {
        const long long left = MsUntil(deadline);
        if (left <= 0)
            return false;
        (void)::poll(nullptr, 0, int(std::min<long long>(left, kGroupPollMs)));
    }
    return true;
}

void CClientProcess::SignalGroup(int nSignal)
{
    // Only while the process is not reaped: its group is still its own then.
    if (m_bReaped)
        return;
    if (!HasEnded())
        (nSignal == SIGKILL ? m_bKillSent : m_bTermSent) = true;
    if (::kill(-m_pid, nSignal) != 0)
        (void)::kill(m_pid, nSignal);
}

void CClientProcess::Reap()
{
    if (!m_bReaped)
    {
        int status = 0;
        pid_t rc;
        while ((rc = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR)
        {
        }
        if (rc == m_pid && !m_bKnown)
        {
            m_bKnown = true;
            m_bSignalled = WIFSIGNALED(status);
            m_nCode = m_bSignalled ? WTERMSIG(status) : WEXITSTATUS(status);
        }
    }
    m_bEnded = true;
    m_bReaped = true;
    if (m_pidFd >= 0)
        ::close(m_pidFd);
    m_pidFd = -1;
    // Nothing is left for the parent-death signal to reach: the starting thread may end.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bRelease = true;
    }
    m_changed.notify_all();
    if (m_starter.joinable())
        m_starter.join();
    m_bStopped = true;
}

void CClientProcess::Stop(int nOwnEndMs)
{
    if (m_pid <= 0 || m_bStopped)
        return;
    (void)WaitForEnd(nOwnEndMs);
    // The order is safe: until the client is reaped below, its group number cannot be given to
    // another group (a group id is not reused while a member lives, and the unreaped client is
    // one), so both signals reach only the client and what it started. What the client started
    // and left running is told too, also when the client ended by itself.
    SignalGroup(SIGTERM);
    if (!WaitForGroupEnd(kTermGraceMs))
        SignalGroup(SIGKILL);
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

bool CClientProcess::EndedOfItself() const
{
    if (!m_bEnded)
        return false;
    if (!m_bKnown)
        return !m_bTermSent && !m_bKillSent;
    return !m_bSignalled || !((m_nCode == SIGTERM && m_bTermSent) || (m_nCode == SIGKILL && m_bKillSent));
}
