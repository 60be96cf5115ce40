#pragma once
#include <functional>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmLeaseSignal.h"
#include "Scan/Brindle/CArchiveFileIdentity.h"

// The removal of one file in its opened folder, whose last check that no process has the file
// open holds across the unlink. The steps, called in this order by the consumer that records
// the removal:
//
//   Open        the file is opened in its folder (read-only, no link followed, no access time,
//               non-blocking) and its identity read from the descriptor (CArchiveFileIdentity);
//   TakeLease   a write lease (F_SETLEASE F_WRLCK): the kernel grants it only while no other
//               descriptor or memory mapping of the file exists anywhere, and from then on every
//               open of the file (by any process) waits for the lease and leaves a break pending
//               that F_GETLEASE shows. A refusal is Win32 32 (sharing violation): the file is
//               open and stays. While the lease is held, the break signal (SIGIO) cannot end the
//               process (CHsmLeaseSignal);
//   CheckUnchanged  with the lease held: the descriptor still shows the identity read at Open,
//               and the name still leads to that inode;
//   Remove      the name is moved aside (renameat2 RENAME_NOREPLACE, in the same folder, to
//               AsideName(): no new open can find the file by its name any more); then if an
//               open is waiting (F_GETLEASE no longer F_WRLCK) the caller records that the file
//               stays, the name is put back and the answer is Win32 32; else the aside name is
//               unlinked. The lease is given back after. A removal made without an aside name
//               (a stub: a rename moves its change time, and a stub is one only while its status
//               agrees with its seal) makes the same check and unlinks the name itself.
//
// Where the file system has no leases (F_SETLEASE answers EINVAL, ENOSYS or EOPNOTSUPP, or leases
// are switched off), or this process may not take one (another account's file, a file it cannot
// read: it is then held by a path descriptor), the look of the HSM stand-in through every process's descriptors and
// mappings (CHsmOpenFiles::ProbeByProcfs) is made once the name is aside, with this process's own
// descriptor closed; that look cannot hold across the unlink, which is logged. A file system that
// cannot rename without replacing gets no aside name: the file is unlinked by its name right
// after the last check.
//
// What a kill leaves at each step: before the move the file has its name; after it the file is
// at AsideName() in the same folder (CArchiveDeleteRecovery puts it back); after the unlink it is
// gone. The caller's intent names the aside name before Remove runs.
//
// Not thread-safe; one object per removal.
class CArchiveLeasedRemoval
{
public:
    // bMoveAside false: the file keeps its name until it is unlinked (AsideName() is empty).
    CArchiveLeasedRemoval(int nFolder, const std::string& strName, const std::string& strPath, bool bMoveAside = true);
    ~CArchiveLeasedRemoval();

    CZuError Open();
    CZuError TakeLease();
    CZuError CheckUnchanged() const;
    // recordKept runs when the file turns out to be open after the move, before the name is put
    // back; its error is answered (the file stays either way).
    CZuError Remove(const std::function<CZuError()>& recordKept);

    int Descriptor() const { return m_file.get(); }
    const CArchiveFileIdentity& Identity() const { return m_identity; }
    const std::string& AsideName() const { return m_strAside; }
    bool IsLeased() const { return m_bLeased; }

    // A new name for a file about to be removed: ".skerro-removing.<16 random hex digits>".
    static std::string NewAsideName();
    // Whether a name is one NewAsideName makes: a record naming any other file as moved aside
    // names no file of a removal, and nothing may be moved by it.
    static bool IsAsideName(const std::string& strName);
    // Whether the error says the file is open (Win32 32).
    static bool IsOpenError(const CZuError& error);

private:
    // Puts the name back after the move; an error says where the file stays.
    CZuError PutNameBack();
    // Whether a process has the file open once the name is aside: by the lease, or without one
    // by the stand-in's look (1 open, 0 not; an error when that cannot be told).
    CZuError IsOpenAfterMove(bool& bOpen);
    void GiveBackLease();

    int m_nFolder;
    std::string m_strName;
    std::string m_strPath;
    std::string m_strAside;
    auto_handle m_file;
    CArchiveFileIdentity m_identity;
    bool m_bLeased = false;
    // Held from before the lease is asked for until it is given back.
    std::unique_ptr<CHsmLeaseSignal> m_ptrSignal;
    // The file could not be opened for reading: only a path descriptor (no lease) is held.
    bool m_bPathOnly = false;
};
