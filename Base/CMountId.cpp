/*
 * Both lookups share one statx helper and differ only in naming the target: the descriptor itself
 * or an entry beneath it.
 */
#include "Base/CMountId.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
bool Read(int dirFd, const char* name, int flags, uint64_t& mountId)
{
    struct statx status;
    // Asking must not trigger an automount; the mask tells whether the id was supplied.
    if (statx(dirFd, name, flags | AT_NO_AUTOMOUNT, STATX_MNT_ID, &status) != 0 || !(status.stx_mask & STATX_MNT_ID))
        return false;
    mountId = status.stx_mnt_id;
    return true;
}
}  // namespace

bool CMountId::Of(int fd, uint64_t& mountId) { return Read(fd, "", AT_EMPTY_PATH, mountId); }

bool CMountId::At(int dirFd, const char* strName, uint64_t& mountId)
{
    return Read(dirFd, strName, AT_SYMLINK_NOFOLLOW, mountId);
}
