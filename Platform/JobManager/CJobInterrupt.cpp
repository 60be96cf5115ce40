#include "Platform/JobManager/CJobInterrupt.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "Base/FXErrorUtil.h"

namespace
{
std::atomic<int> g_signal(0);
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The note a further signal writes, made once at installation (the handler only writes it).
char g_note[256];
size_t g_noteLength = 0;

extern "C" void OnQuitSignal(int signal)
{
    const int saved = errno;
    if (CJobInterrupt::Raise(signal))
        ::alarm(CJobInterrupt::kShutdownSeconds);
    else if (g_noteLength != 0)
    {
        // Nothing to do when standard error is gone: the note is only for the person.
        const ssize_t written = ::write(STDERR_FILENO, g_note, g_noteLength);
        (void)written;
    }
    errno = saved;
}

// The shutdown took longer than its bound: the process ends as it stands.
extern "C" void OnShutdownTimeout(int)
{
    const int first = g_signal.load();
    _exit(128 + (first != 0 ? first : SIGALRM));
}
}  // namespace

bool CJobInterrupt::Raise(int signal)
{
    int expected = 0;
    return g_signal.compare_exchange_strong(expected, signal);
}

void CJobInterrupt::Reset()
{
    g_signal.store(0);
}

int CJobInterrupt::Signal()
{
    return g_signal.load();
}

CZuError CJobInterrupt::Cause()
{
    return FXErrorUtil::ErrorWin32(FXLOC, kInterruptedWin32, "interrupted by signal %d", Signal());
}

namespace
{
CZuError UnblockQuitSignals()
{
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    if (::sigprocmask(SIG_UNBLOCK, &quit, nullptr) != 0)
    {
        const int err = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot unblock SIGINT and SIGTERM");
    }
    return CZuError::Success();
}
}  // namespace

CZuError CJobInterrupt::Install(const char* program)
{
    const std::string note = FXErrorUtil::Format(
        "\n%s: stopping already: the job manager is being told and temporary files removed (at most %u s after the "
        "first signal)\n",
        program ? program : "", kShutdownSeconds);
    g_noteLength = std::min(note.size(), sizeof(g_note));
    std::memcpy(g_note, note.data(), g_noteLength);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The other quit signal waits while the handler runs: the second always finds the first's mark.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    struct sigaction timeout;
    std::memset(&timeout, 0, sizeof(timeout));
    timeout.sa_handler = OnShutdownTimeout;
    sigemptyset(&timeout.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGALRM})
    {
        // A scan started with SIGINT ignored (as a shell starts "skerro ... &") keeps ignoring
        // it, from its first instant to its last; SIGTERM stops it.
        struct sigaction inherited;
        if (signal == SIGINT && ::sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(signal, signal == SIGALRM ? &timeout : &action, nullptr) != 0)
        {
            const int err = errno;
            // The program holds the quit signals from its start: unheld, they still end it.
            (void)UnblockQuitSignals();
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot handle signal %d: %s", signal, std::strerror(err));
        }
    }
    // A quit signal that the parent left blocked (and one that came while it was) is taken now.
    return UnblockQuitSignals();
}
