#include "Platform/HSM/CHsmLeaseSignal.h"

#include <signal.h>

#include <cstring>
#include <mutex>

namespace
{
// The scopes held in the process, and what SIGIO did before the first was taken.
std::mutex g_signalLock;
int g_scopes = 0;
bool g_bSignalChanged = false;
struct sigaction g_previous;
}  // namespace

CHsmLeaseSignal::CHsmLeaseSignal()
{
    std::lock_guard<std::mutex> guard(g_signalLock);
    if (g_scopes++ > 0)
        return;
    struct sigaction current;
    if (sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO))
    {
        struct sigaction ignore;
        memset(&ignore, 0, sizeof(ignore));
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        g_bSignalChanged = sigaction(SIGIO, &ignore, &g_previous) == 0;
    }
}

CHsmLeaseSignal::~CHsmLeaseSignal()
{
    std::lock_guard<std::mutex> guard(g_signalLock);
    if (--g_scopes > 0)
        return;
    // A break signalled while the lease was held was discarded when it was raised (ignored
    // signals are not kept pending), so nothing can arrive after this.
    if (g_bSignalChanged)
        sigaction(SIGIO, &g_previous, nullptr);
    g_bSignalChanged = false;
}
