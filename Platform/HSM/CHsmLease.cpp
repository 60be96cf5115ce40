#include "Platform/HSM/CHsmLease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmOpenFiles.h"

namespace
{
// The leases this process holds, and what SIGIO did before the first was taken.
std::mutex g_signalLock;
int g_leases = 0;
bool g_bSignalChanged = false;
struct sigaction g_previous;

// SIGIO, which tells a lease holder of a break, ends a process by default: ignored (only when
// nothing else handles it) while a lease is held.
void HoldSignal()
{
    std::lock_guard<std::mutex> guard(g_signalLock);
    if (g_leases++ > 0)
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

void LeaveSignal()
{
    std::lock_guard<std::mutex> guard(g_signalLock);
    if (--g_leases > 0)
        return;
    if (g_bSignalChanged)
        sigaction(SIGIO, &g_previous, nullptr);
    g_bSignalChanged = false;
}

// Whether another process has the file open or mapped, by /proc: success when not.
CZuError NotOpenElsewhere(dev_t device, ino_t inode, const std::string& path)
{
    int errnum = 0;
    const int open = CHsmOpenFiles::ProbeByProcfs(device, inode, &errnum, true);
    if (open == 1)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is open in another process", path.c_str());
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
    Release();
    m_fd = fd;
    m_bWrite = bWrite;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    HoldSignal();
    if (fcntl(fd, F_SETLEASE, bWrite ? F_WRLCK : F_RDLCK) == 0)
    {
        m_bLease = true;
        return CZuError::Success();
    }
    const int errnum = errno;
    LeaveSignal();
    m_fd = -1;
    if (errnum == EAGAIN || errnum == EBUSY)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is %s in another process", path.c_str(),
                                       bWrite ? "open" : "open for writing");
    // No lease here: the processes are looked through instead.
    CZuError error = NotOpenElsewhere(st.st_dev, st.st_ino, path);
    if (error.IsError())
        return error.Push(FXLOC);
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
        CZuError error = NotOpenElsewhere(m_device, m_inode, "the file");
        if (!error.IsError())
            return false;
        why = error.AsString(eErrorOutputText);
        return true;
    }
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
        fcntl(m_fd, F_SETLEASE, F_UNLCK);
        LeaveSignal();
    }
    m_fd = -1;
    m_bLease = false;
}
