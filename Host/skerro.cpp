#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Host/CSkerroHost.h"

namespace
{
// malloc arenas the scan's threads share. glibc gives each thread an arena of its own (up to
// eight per core); what a scan thread frees then stays in its arena, between blocks it still
// holds, and the process keeps about a third more memory than its heap at ten million files. Two
// arenas keep the peak near the heap's at the same speed; one makes the threads wait for each
// other.
const int kMallocArenas = 2;
}  // namespace

// skerro: the host program of the scan phase (see CSkerroHost and "skerro --help").
int main(int argc, char** argv)
{
    // Before any thread starts. A refusal (0) leaves glibc's default: more memory, nothing else.
    if (mallopt(M_ARENA_MAX, kMallocArenas) == 0)
        std::fprintf(stderr, "skerro: malloc keeps one arena per thread (M_ARENA_MAX not taken)\n");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CSkerroHost host;
    return host.Run(arguments);
}
