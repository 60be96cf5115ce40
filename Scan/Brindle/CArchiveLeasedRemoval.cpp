#include "Scan/Brindle/CArchiveLeasedRemoval.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/HSM/CHsmAsideFolder.h"
#include "Platform/HSM/CHsmLeaseSignal.h"
#include "Platform/HSM/CHsmOpenFiles.h"
#include "Platform/HSM/CHsmStep.h"
#include "Scan/Brindle/CArchiveOwnEntries.h"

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

CArchiveLeasedRemoval::CArchiveLeasedRemoval(int nFolder, const std::string& strName, const std::string& strPath, EKind eKind)
    : m_nFolder(nFolder),
      m_strName(strName),
      m_strPath(strPath),
      m_strAside(eKind == eAlreadyAside ? strName : CHsmAsideFolder::NewName()),
      m_eKind(eKind)
{
}

CArchiveLeasedRemoval::~CArchiveLeasedRemoval()
{
    GiveBackLease();
    DropAsideFolder();
}

bool CArchiveLeasedRemoval::IsOpenError(const CZuError& error) { return FXErrorUtil::IsWin32(error, FXWin32::kSharingViolation); }

CZuError CArchiveLeasedRemoval::Open()
{
    // A file at an aside name is another removal's, cut off or under way: only that removal's
    // intent may remove it, and under the path it judged.
    if (m_eKind != eAlreadyAside && CHsmAsideFolder::IsName(m_strName))
        return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] is under the aside name of another removal; it is kept", m_strPath.c_str());
    if (m_eKind == eAlreadyAside)
    {
        CZuError aside = CHsmAsideFolder::Open(m_nFolder, m_strAside, m_aside);
        if (aside.IsError())
            return aside.Push(FXLOC, "[%s] cannot be found at its aside name; it is kept", m_strPath.c_str());
    }
    const int nAt = m_eKind == eAlreadyAside ? AsideFolder() : m_nFolder;
    const int nFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    m_file.reset(openat(nAt, m_strName.c_str(), nFlags | O_NOATIME));
    if (!m_file.is_valid() && errno == EPERM)
        m_file.reset(openat(nAt, m_strName.c_str(), nFlags));
    if (!m_file.is_valid() && (errno == EACCES || errno == EPERM))
    {
        // A file this process may remove but not read (an agent without privileges): it is
        // examined through a path descriptor, and the look through every process stands for the
        // lease.
        m_file.reset(openat(nAt, m_strName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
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
    error = CArchiveFileHandle::Of(m_file.get(), m_handle, nAt);
    if (!error.IsError())
        error = CArchiveFileHandle::Of(m_nFolder, m_folderHandle);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] cannot be examined", m_strPath.c_str());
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
    error = CArchiveFileIdentity::Of(m_eKind == eAlreadyAside ? AsideFolder() : m_nFolder, m_strName, named);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] cannot be examined", m_strPath.c_str());
    if (named.dev != now.dev || named.ino != now.ino)
        return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] was replaced while it was removed; it is kept", m_strPath.c_str());
    return CZuError::Success();
}

CZuError CArchiveLeasedRemoval::IsOpen(bool bOthersOnly, bool& bOpen)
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
    const int nState = CHsmOpenFiles::ProbeByProcfs(m_identity.dev, m_identity.ino, &nErr, bOthersOnly);
    if (nState == CHsmOpenFiles::kCannotTell)
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr ? nErr : EACCES, "Whether [%s] is open cannot be told; it is kept", m_strPath.c_str());
    bOpen = nState == 1;
    return CZuError::Success();
}

CZuError CArchiveLeasedRemoval::PutNameBack()
{
    CZuError back = CHsmAsideFolder::PutBack(AsideFolder(), m_strAside, m_nFolder, m_strName, m_strPath);
    if (back.IsError() && m_aside.is_valid())
        back = CHsmAsideFolder::LeaveInFolder(m_aside.get(), m_strAside, m_nFolder, m_strPath);
    if (back.IsError())
        LOG(-1, "%s", back.AsString(eErrorOutputText).c_str());
    return back;
}

CZuError CArchiveLeasedRemoval::MoveAside(const std::function<CZuError(const CArchiveFileHandle&)>& recordFolder)
{
    // The private folder: made here, and checked to be this process's own.
    CZuError error = CHsmAsideFolder::Make(m_nFolder, m_strAside, m_identity.dev, m_aside);
    if (error.IsError())
    {
        // The delete log and the job's failures name the unlink that failed, with its cause.
        const int nErr = FXErrorUtil::GetErrNo(error);
        FXErrorUtil::Ignore(error, FXLOC, "told as the failed unlink below");
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr ? nErr : EIO, "unlink(%s) failed (making the private folder %s: %s)",
                                       m_strPath.c_str(), m_strAside.c_str(), error.AsString(eErrorOutputText).c_str());
    }
    if (recordFolder)
    {
        // The record names the folder by its handle, so that it is found wherever someone renames
        // it after a kill; where the file system gives no handle it names none.
        CArchiveFileHandle handle;
        CZuError examined = CArchiveFileHandle::Of(m_aside.get(), handle, m_nFolder);
        if (examined.IsError())
            LOG(0, "The private folder %s of the removal of [%s] has no handle: %s", m_strAside.c_str(), m_strPath.c_str(),
                examined.AsString(eErrorOutputText).c_str());
        CZuError recorded = recordFolder(handle);
        if (recorded.IsError())
            return recorded;
    }
    CHsmStep::Reached("removal-folder-made");
    // The private folder counts as the job's before it can go.
    struct stat aside;
    if (fstat(m_aside.get(), &aside) == 0)
        AddOwn(m_nFolder, aside.st_ino);
    std::unique_lock<std::mutex> acting;
    if (m_pOwn)
        acting = std::unique_lock<std::mutex>(m_pOwn->Acting(m_identity.ino));
    int nErr = 0;
    if (renameat2(m_nFolder, m_strName.c_str(), m_aside.get(), m_strAside.c_str(), RENAME_NOREPLACE) != 0)
    {
        nErr = errno;
        // A file system that cannot rename without replacing: the private folder is empty and no
        // other account's, so a plain rename replaces nothing there.
        if (nErr == EINVAL)
            nErr = renameat(m_nFolder, m_strName.c_str(), m_aside.get(), m_strAside.c_str()) == 0 ? 0 : errno;
    }
    if (nErr == 0)
    {
        AddOwn(m_nFolder, m_identity.ino);
        AddOwn(m_aside.get(), m_identity.ino);
        return CZuError::Success();
    }
    return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "unlink(%s) failed (moving it aside as %s)", m_strPath.c_str(), m_strAside.c_str());
}

CZuError CArchiveLeasedRemoval::CheckWhatWasMoved() const
{
    CArchiveFileIdentity moved;
    CZuError error = CArchiveFileIdentity::Of(AsideFolder(), m_strAside, moved);
    if (error.IsError())
        return error.Push(FXLOC, "What was moved aside as [%s] for the removal of [%s] cannot be examined; it is kept",
                          m_strAside.c_str(), m_strPath.c_str());
    // This removal holds the judged inode open: no other file has its number meanwhile.
    if (!m_file.is_valid() || !S_ISREG(moved.mode) || !m_identity.IsUnchanged(moved, true))
        return FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] was replaced just before its removal; the file now under its name is kept",
                                       m_strPath.c_str());
    return CZuError::Success();
}

CZuError CArchiveLeasedRemoval::Keep(CZuError kept, const std::function<CZuError()>& recordKept, bool bMoved)
{
    CZuError recorded = recordKept();
    if (bMoved)
    {
        CZuError back = PutNameBack();
        if (back.IsError())
            kept = back;
    }
    GiveBackLease();
    DropAsideFolder();
    if (recorded.IsError())
        FXErrorUtil::Ignore(recorded, FXLOC, "the caller recorded the failure already; the file stays");
    return kept;
}

CZuError CArchiveLeasedRemoval::Remove(const std::function<CZuError()>& recordKept, const std::function<CZuError()>& recordMoved,
                                       const std::function<CZuError(const CArchiveFileHandle&)>& recordFolder)
{
    bool bOpen = false;
    CZuError check;
    // The answer when a process has the file open, or when that cannot be told.
    auto keptOpen = [&]() {
        return check.IsError() ? check
                               : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kSharingViolation, "[%s] was opened as it was removed; it is kept",
                                                         m_strPath.c_str());
    };
    // A stub, and a file aside already, are looked at before the act, with this process's own
    // descriptor passed over.
    if (m_eKind != eFile)
    {
        check = IsOpen(true, bOpen);
        if (check.IsError() || bOpen)
            return Keep(keptOpen(), recordKept, false);
    }
    const bool bMoves = m_eKind != eAlreadyAside;
    if (bMoves)
    {
        CZuError moved = MoveAside(recordFolder);
        if (moved.IsError())
        {
            GiveBackLease();
            DropAsideFolder();
            return moved;
        }
        LOG(5, "Moved aside [%s] as [%s]", m_strPath.c_str(), m_strAside.c_str());
        CHsmStep::Reached("removal-moved");
        CZuError taken = CheckWhatWasMoved();
        if (taken.IsError())
        {
            LOG(0, "%s", taken.AsString(eErrorOutputText).c_str());
            return Keep(taken, recordKept, true);
        }
    }
    if (m_eKind == eFile)
    {
        if (!m_bLeased)
            // This process's own descriptor would count in the look through every process's files.
            m_file.reset();
        check = IsOpen(false, bOpen);
        if (check.IsError() || bOpen)
            return Keep(keptOpen(), recordKept, true);
    }
    struct stat named;
    m_ulLinksLeft = fstatat(AsideFolder(), m_strAside.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_nlink > 1
                        ? (unsigned long)named.st_nlink - 1
                        : 0;
    if (bMoves && recordMoved)
    {
        // The record, on disk, that the file is in the private folder, checked: once it is gone
        // from there, this removal took it. Nothing else tells: the private folder was made before
        // the move.
        CZuError recorded = recordMoved();
        if (recorded.IsError())
            return Keep(recorded, recordKept, true);
        CHsmStep::Reached("removal-move-recorded");
    }
    AddOwn(AsideFolder(), m_identity.ino);
    if (unlinkat(AsideFolder(), m_strAside.c_str(), 0) != 0)
        return Keep(FXErrorUtil::ErrorErrNo(FXLOC, errno, "unlink(%s) failed", m_strPath.c_str()), recordKept, bMoves);
    CHsmStep::Reached("removal-unlinked");
    // An open that had found the name before the move (or, for a stub, before the look) and
    // reaches the lease only now was too late to be seen: the file is gone, and it is said.
    if (m_bLeased && fcntl(m_file.get(), F_GETLEASE) != F_WRLCK)
        LOG(-1, "[%s] was opened by another process just as it was removed", m_strPath.c_str());
    // The names the file still has, told by the file itself where it is held.
    struct stat held;
    if (m_file.is_valid() && fstat(m_file.get(), &held) == 0)
        m_ulLinksLeft = (unsigned long)held.st_nlink;
    GiveBackLease();
    DropAsideFolder();
    CHsmStep::Reached("removal-folder-removed");
    return CZuError::Success();
}

void CArchiveLeasedRemoval::DropAsideFolder()
{
    struct stat aside;
    if (m_aside.is_valid() && fstat(m_aside.get(), &aside) == 0)
        AddOwn(m_nFolder, aside.st_ino);
    if (m_aside.is_valid())
        CHsmAsideFolder::Remove(m_nFolder, m_strAside, m_aside.get());
    m_aside.reset();
}

void CArchiveLeasedRemoval::AddOwn(int nFolder, ino_t ino) const
{
    struct stat folder;
    if (m_pOwn && fstat(nFolder, &folder) == 0)
        m_pOwn->Add(folder.st_dev, folder.st_ino, ino);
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
