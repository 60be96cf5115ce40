#include "Base/CInheritedDescriptors.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace
{
#if defined(SYS_close_range)
const long kCloseRange = SYS_close_range;
#else
// The same number on every architecture that has it (Linux 5.9).
const long kCloseRange = 436;
#endif
// When the limit cannot be read: the usual hard limit of a system.
const int kFallbackLimit = 1048576;
}  // namespace

int CInheritedDescriptors::Limit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(kFallbackLimit))
        return kFallbackLimit;
    return int(limit.rlim_cur);
}

void CInheritedDescriptors::CloseFrom(int first, int limit)
{
    if (syscall(kCloseRange, (unsigned)first, ~0U, 0U) == 0)
        return;
    // Without close_range (ENOSYS, or refused by a system-call filter): each number in turn.
    for (int fd = first; fd < limit; ++fd)
        close(fd);
}
