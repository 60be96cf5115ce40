#include <signal.h>

#include <string>
#include <vector>

#include "Host/CSkerroHost.h"

namespace
{
// SIGINT and SIGTERM wait, blocked, from before the libraries' own set-up runs until the host
// handles them (CJobInterrupt::Install unblocks them): one that comes at the very start stops the
// job as a later one does, instead of ending the process without a word.
void HoldQuitSignals(int, char**, char**)
{
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    sigprocmask(SIG_BLOCK, &quit, nullptr);
}
__attribute__((section(".preinit_array"), used)) void (*const g_holdQuitSignals)(int, char**, char**) = HoldQuitSignals;
}  // namespace

// skerro: the host program of the scan phase (see CSkerroHost and "skerro --help").
int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CSkerroHost host;
    return host.Run(arguments);
}
