/*
 * Guards an open file against use by other processes, by a kernel lease or, where none can be had,
 * by searching /proc. Take decides which of the two applies and Broken repeats the matching check;
 * a caller asks Broken before it relies on the file being untouched, then calls Release. The
 * descriptor stays the caller's and has to remain open until Release, which still uses it.
 */
#include "Platform/HSM/CHsmLease.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmLeaseSignal.h"
#include "Platform/HSM/CHsmOpenStub.h"
#include "Platform/HSM/CHsmOpenFiles.h"

namespace
{
// Whether another process has the file open or mapped, by /proc: success when not.
CZuError NotOpenElsewhere(dev_t device, ino_t inode, uid_t owner, const std::string& path)
{
    int errnum = 0;
    // This process has the file open itself, so its own descriptors are passed over.
    const int open = CHsmOpenFiles::ProbeByProcfs(device, inode, &errnum, true);
    if (open == 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is open in another process", path.c_str());
    // A user may not look into other users' processes, nor take a lease on a file it does not own:
    // the file's owner or root can.
    if (open != 0 && (errnum == EACCES || errnum == EPERM) && owner != ::geteuid())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation,
                                       "Whether [%s] is open in another process cannot be told: a user may not look into "
                                       "other users' processes. %s",
                                       path.c_str(), CHsmOpenStub::AsOwnerOrRoot(owner).c_str());
    if (open != 0)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation,
                                       "Whether [%s] is open in another process cannot be told (%s)", path.c_str(),
                                       strerror(errnum));
    return CZuError::Success();
}
}  // namespace

CHsmLease::~CHsmLease() { Release(); }

CZuError CHsmLease::Take(int fd, const struct stat& st, bool bWrite, const std::string& path)
{
    // An earlier lease has to go first, while m_fd still names its descriptor.
    Release();
    m_fd = fd;
    m_bWrite = bWrite;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_owner = st.st_uid;
    // Set up before the lease is asked for, since a break can be signalled as soon as it is
    // granted.
    m_ptrSignal.reset(new CHsmLeaseSignal());
    if (fcntl(fd, F_SETLEASE, bWrite ? F_WRLCK : F_RDLCK) == 0)
    {
        m_bLease = true;
        return CZuError::Success();
    }
    // Saved at once, because ending the signal scope makes system calls that may change errno.
    const int errnum = errno;
    m_ptrSignal.reset();
    m_fd = -1;
    if (errnum == EAGAIN || errnum == EBUSY)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is %s in another process", path.c_str(),
                                       bWrite ? "open" : "open for writing");
    // No lease here: the processes are looked through instead.
    CZuError error = NotOpenElsewhere(st.st_dev, st.st_ino, st.st_uid, path);
    if (error.IsError())
        return error.Push(FXLOC);
    // m_fd set while m_bLease is false marks the /proc way, which Broken and Release tell apart by
    // these two fields.
    m_fd = fd;
    return CZuError::Success();
}

bool CHsmLease::Broken(std::string& why) const
{
    if (m_fd < 0)
    {
        why = "no lease was taken";
        return true;
    }
    if (!m_bLease)
    {
        // Each call searches again, so an opener that came and went between two calls is not seen.
        CZuError error = NotOpenElsewhere(m_device, m_inode, m_owner, "the file");
        if (!error.IsError())
            return false;
        why = error.AsString(eErrorOutputText);
        return true;
    }
    // During a break the kernel reports the type the lease must drop to: a write lease shows
    // F_RDLCK when another process opens to read, F_UNLCK when it opens to write.
    const int held = fcntl(m_fd, F_GETLEASE);
    if (held == (m_bWrite ? F_WRLCK : F_RDLCK))
        return false;
    why = held == F_UNLCK || held == F_RDLCK ? "another process opened it meanwhile" : strerror(errno);
    return true;
}

void CHsmLease::Release()
{
    if (m_fd < 0)
        return;
    if (m_bLease)
    {
        // The lease goes before the signal scope, so that SIGIO stays ignored for as long as a
        // break can raise it.
        fcntl(m_fd, F_SETLEASE, F_UNLCK);
        m_ptrSignal.reset();
    }
    m_fd = -1;
    m_bLease = false;
}
