/*
 * Fetches a descriptor's birth time through statx, leaving the output untouched when it answers
 * false.
 */
#include "Base/CBirthTime.h"

#include <fcntl.h>
#include <sys/stat.h>

bool CBirthTime::Of(int fd, struct timespec& birth)
{
    struct statx status;
    // statx can succeed without supplying the field, so stx_mask is checked too.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &status) != 0 || !(status.stx_mask & STATX_BTIME) ||
        (status.stx_btime.tv_sec == 0 && status.stx_btime.tv_nsec == 0))
        return false;
    birth.tv_sec = time_t(status.stx_btime.tv_sec);
    birth.tv_nsec = long(status.stx_btime.tv_nsec);
    return true;
}
