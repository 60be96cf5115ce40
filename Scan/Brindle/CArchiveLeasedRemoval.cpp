#include "Scan/Brindle/CArchiveLeasedRemoval.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmLeaseSignal.h"
#include "Platform/HSM/CHsmOpenFiles.h"

namespace
{
// No lease here: the file system has none, leases are switched off, or this process may not
// take one on another account's file.
bool NoLeaseHere(int nErr)
{
    return nErr == EINVAL || nErr == ENOSYS || nErr == EOPNOTSUPP || nErr == ENOTTY || nErr == EACCES || nErr == EPERM;
}

// Says, for the first such file of the process at level 0 and then at level 2, that the check for
// a process opening the file cannot hold across its unlink.
void LogNoLease(const std::string& strPath, const char* strWhy)
{
    static std::atomic<bool> bSaid(false);
    LOG(bSaid.exchange(true) ? 2 : 0,
        "No lease can be had on [%s] (%s): whether it is opened while it is removed is looked at once, just before the "
        "unlink, and that look cannot hold across the unlink",
        strPath.c_str(), strWhy);
}
}  // namespace

CArchiveLeasedRemoval::CArchiveLeasedRemoval(int nFolder, const std::string& strName, const std::string& strPath, bool bMoveAside)
    : m_nFolder(nFolder), m_strName(strName), m_strPath(strPath), m_strAside(bMoveAside ? NewAsideName() : std::string())
{
}

CArchiveLeasedRemoval::~CArchiveLeasedRemoval() { GiveBackLease(); }

namespace
{
const char* const kAsidePrefix = ".skerro-removing.";
const size_t kAsideHexDigits = 16;
}  // namespace

bool CArchiveLeasedRemoval::IsAsideName(const std::string& strName)
{
    const size_t nPrefix = strlen(kAsidePrefix);
    return strName.size() == nPrefix + kAsideHexDigits && strName.compare(0, nPrefix, kAsidePrefix) == 0 &&
           strName.find_first_not_of("0123456789abcdef", nPrefix) == std::string::npos;
}

std::string CArchiveLeasedRemoval::NewAsideName()
{
    unsigned char bytes[8] = {0};
    size_t nDone = 0;
    while (nDone < sizeof(bytes))
    {
        const ssize_t n = getrandom(bytes + nDone, sizeof(bytes) - nDone, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += size_t(n);
    }
    char text[40];
    snprintf(text, sizeof(text), "%s%02x%02x%02x%02x%02x%02x%02x%02x", kAsidePrefix, bytes[0], bytes[1], bytes[2], bytes[3],
             bytes[4], bytes[5], bytes[6], bytes[7]);
    return text;
}

bool CArchiveLeasedRemoval::IsOpenError(const CZuError& error) { return FXErrorUtil::IsWin32(error, FXWin32::kSharingViolation); }

CZuError CArchiveLeasedRemoval::Open()
{
    const int nFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    m_file.reset(openat(m_nFolder, m_strName.c_str(), nFlags | O_NOATIME));
    if (!m_file.is_valid() && errno == EPERM)
        m_file.reset(openat(m_nFolder, m_strName.c_str(), nFlags));
    if (!m_file.is_valid() && (errno == EACCES || errno == EPERM))
    {
        // A file this process may remove but not read (an agent without privileges): it is
        // examined through a path descriptor, and the look through every process stands for the
        // lease.
        m_file.reset(openat(m_nFolder, m_strName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        m_bPathOnly = m_file.is_valid();
    }
    if (!m_file.is_valid())
    {
        // Another holder's lease makes a non-blocking open fail: that holder has the file open.
        if (errno == EWOULDBLOCK)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] is open (another process holds a lease on it); it is kept",
                                           m_strPath.c_str());
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] cannot be opened without following a link", m_strPath.c_str());
    }
    CZuError error = CArchiveFileIdentity::Of(m_file.get(), std::string(), m_identity);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] cannot be examined", m_strPath.c_str());
    if (!S_ISREG(m_identity.mode))
        return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] is no regular file any more; it is kept", m_strPath.c_str());
    return CZuError::Success();
}

CZuError CArchiveLeasedRemoval::TakeLease()
{
    if (!m_file.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, EBADF, "[%s] is not open", m_strPath.c_str());
    if (m_bPathOnly)
    {
        LogNoLease(m_strPath, "it cannot be read");
        return CZuError::Success();
    }
    // The break signal cannot end the process from before the lease is taken until it is given
    // back.
    m_ptrSignal.reset(new CHsmLeaseSignal());
    if (fcntl(m_file.get(), F_SETLEASE, F_WRLCK) == 0)
    {
        m_bLeased = true;
        return CZuError::Success();
    }
    const int nErr = errno;
    m_ptrSignal.reset();
    if (nErr == EAGAIN || nErr == EBUSY)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] was opened since the scan; it is kept", m_strPath.c_str());
    if (NoLeaseHere(nErr))
    {
        LogNoLease(m_strPath, strerror(nErr));
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "fcntl(%s, F_SETLEASE) failed", m_strPath.c_str());
}

CZuError CArchiveLeasedRemoval::CheckUnchanged() const
{
    CArchiveFileIdentity now;
    CZuError error = CArchiveFileIdentity::Of(m_file.get(), std::string(), now);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] cannot be examined", m_strPath.c_str());
    if (!m_identity.IsUnchanged(now))
        return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] changed while it was removed; it is kept", m_strPath.c_str());
    CArchiveFileIdentity named;
    error = CArchiveFileIdentity::Of(m_nFolder, m_strName, named);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] cannot be examined", m_strPath.c_str());
    if (named.dev != now.dev || named.ino != now.ino)
        return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] was replaced while it was removed; it is kept", m_strPath.c_str());
    return CZuError::Success();
}

CZuError CArchiveLeasedRemoval::IsOpenAfterMove(bool& bOpen)
{
    bOpen = false;
    if (m_bLeased)
    {
        const int nLease = fcntl(m_file.get(), F_GETLEASE);
        if (nLease < 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, errno, "fcntl(%s, F_GETLEASE) failed", m_strPath.c_str());
        // A pending break shows the lease it is broken to: another process is opening the file.
        bOpen = nLease != F_WRLCK;
        return CZuError::Success();
    }
    int nErr = 0;
    const int nState = CHsmOpenFiles::ProbeByProcfs(m_identity.dev, m_identity.ino, &nErr);
    if (nState == CHsmOpenFiles::kCannotTell)
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr ? nErr : EACCES, "Whether [%s] is open cannot be told; it is kept", m_strPath.c_str());
    bOpen = nState == 1;
    return CZuError::Success();
}

CZuError CArchiveLeasedRemoval::PutNameBack()
{
    if (renameat2(m_nFolder, m_strAside.c_str(), m_nFolder, m_strName.c_str(), RENAME_NOREPLACE) == 0)
        return CZuError::Success();
    const int nErr = errno;
    LOG(-1, "[%s] stays under the name [%s] in its folder: its own name cannot be given back (errno %d)", m_strPath.c_str(),
        m_strAside.c_str(), nErr);
    return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "[%s] was kept, but stays under the name [%s] in its folder", m_strPath.c_str(),
                                   m_strAside.c_str());
}

CZuError CArchiveLeasedRemoval::Remove(const std::function<CZuError()>& recordKept)
{
    if (!m_bLeased)
        // This process's own descriptor would count in the look through every process's files.
        m_file.reset();
    const bool bAside =
        !m_strAside.empty() && renameat2(m_nFolder, m_strName.c_str(), m_nFolder, m_strAside.c_str(), RENAME_NOREPLACE) == 0;
    if (!m_strAside.empty() && !bAside && errno != EINVAL)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "unlink(%s) failed (moving it aside as %s)", m_strPath.c_str(), m_strAside.c_str());
    if (bAside)
        LOG(5, "Moved aside [%s] as [%s]", m_strPath.c_str(), m_strAside.c_str());
    bool bOpen = false;
    CZuError check = IsOpenAfterMove(bOpen);
    if (check.IsError() || bOpen)
    {
        CZuError kept = check.IsError() ? check
                                        : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation,
                                                                  "[%s] was opened as it was removed; it is kept", m_strPath.c_str());
        CZuError recorded = recordKept();
        if (bAside)
        {
            CZuError back = PutNameBack();
            if (back.IsError())
                kept = back;
        }
        GiveBackLease();
        if (recorded.IsError())
            FXErrorUtil::Ignore(recorded, FXLOC, "the caller recorded the failure already; the file stays");
        return kept;
    }
    const std::string& strGone = bAside ? m_strAside : m_strName;
    if (unlinkat(m_nFolder, strGone.c_str(), 0) != 0)
    {
        const int nErr = errno;
        CZuError failed = FXErrorUtil::ErrorErrNo(FXLOC, nErr, "unlink(%s) failed", m_strPath.c_str());
        if (bAside)
        {
            CZuError back = PutNameBack();
            if (back.IsError())
                failed = back;
        }
        GiveBackLease();
        return failed;
    }
    // An open that had found the name before the move and reaches the lease only now was too late
    // to be seen: the file is gone, and it is said.
    if (m_bLeased && fcntl(m_file.get(), F_GETLEASE) != F_WRLCK)
        LOG(-1, "[%s] was opened by another process just as it was removed", m_strPath.c_str());
    GiveBackLease();
    return CZuError::Success();
}

void CArchiveLeasedRemoval::GiveBackLease()
{
    if (m_bLeased && m_file.is_valid())
        fcntl(m_file.get(), F_SETLEASE, F_UNLCK);
    m_bLeased = false;
    m_file.reset();
    // Only once no lease is held any more.
    m_ptrSignal.reset();
}
