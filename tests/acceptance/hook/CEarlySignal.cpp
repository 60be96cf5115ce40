// Preloaded into a program by the signal tests: while the libraries are set up, before the
// program's own code runs, it raises the signal SKERRO_EARLY_SIGNAL names (a number), as a Ctrl-C
// that comes at the program's very start.
#include <signal.h>
#include <stdlib.h>

namespace
{
__attribute__((constructor)) void RaiseEarlySignal()
{
    const char* number = ::getenv("SKERRO_EARLY_SIGNAL");
    if (number && *number)
        ::raise(::atoi(number));
}
}  // namespace
