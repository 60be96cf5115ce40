#include "Platform/JobManager/CJobInterrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Base/FXErrorUtil.h"

namespace
{
std::atomic<int> g_signal(0);
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnQuitSignal(int signal)
{
    CJobInterrupt::Raise(signal);
}
}  // namespace

void CJobInterrupt::Raise(int signal)
{
    int expected = 0;
    if (!g_signal.compare_exchange_strong(expected, signal))
        _exit(128 + signal);  // the second signal: the person wants it to end now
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

CZuError CJobInterrupt::Install()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The other quit signal waits while the handler runs: the second always finds the first's mark.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (int signal : {SIGINT, SIGTERM})
        if (::sigaction(signal, &action, nullptr) != 0)
        {
            const int err = errno;
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot handle signal %d: %s", signal, std::strerror(err));
        }
    return CZuError::Success();
}
