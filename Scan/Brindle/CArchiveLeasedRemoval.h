#pragma once
#include <functional>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmLeaseSignal.h"
#include "Scan/Brindle/CArchiveFileHandle.h"
#include "Scan/Brindle/CArchiveFileIdentity.h"

class CArchiveOwnEntries;

// The removal of one file in its opened folder, whose last check that no process has the file
// open holds across the unlink, and which removes only the very file it checked. The steps,
// called in this order by the consumer that records the removal:
//
//   Open        the file is opened in its folder (read-only, no link followed, no access time,
//               non-blocking) and its identity read from the descriptor (CArchiveFileIdentity),
//               with the handles of the file and of its folder (CArchiveFileHandle).
//               A file under an aside name (CHsmAsideFolder::IsName) belongs to another removal: it is kept
//               (ESTALE), unless this removal finishes it (eAlreadyAside);
//   TakeLease   a write lease (F_SETLEASE F_WRLCK): the kernel grants it only while no other
//               descriptor or memory mapping of the file exists anywhere, and from then on every
//               open of the file (by any process) waits for the lease and leaves a break pending
//               that F_GETLEASE shows. A refusal is Win32 32 (sharing violation): the file is
//               open and stays. While the lease is held, the break signal (SIGIO) cannot end the
//               process (CHsmLeaseSignal);
//   CheckUnchanged  with the lease held: the descriptor still shows the identity read at Open,
//               and the name still leads to that inode;
//   Remove      the name is moved aside: a private folder is made in the file's folder under
//               AsideName() (mkdirat 0700; opened without following a link and checked to be a
//               folder of this process's account that no other account may enter, on the file's
//               file system), and the file moved into it under that same name (renameat2
//               RENAME_NOREPLACE from the file's folder into the private folder: no new open can
//               find the file by its name any more). Every later act on the file is made in the
//               private folder through its descriptor: no other account can put a file there or
//               take one out, so a file renamed onto the aside name (or anything else done in the
//               file's folder, which others may write to) meets a folder and never the unlink. No
//               lease keeps another file from being renamed over the file's name after the last
//               check, so what the move took is checked next: it must be the inode this removal
//               holds open (which no other file can take meanwhile) with the device, inode, size,
//               modification and birth time judged (the move itself moved its change time).
//               Anything else is another file: the caller records that the file stays
//               (recordKept), the file the move took gets its name back untouched, and the answer
//               is ESTALE. Whatever cannot get its name back (taken once more) goes back into the
//               file's folder under a new aside name (CHsmAsideFolder::LeaveInFolder): nothing
//               stays in the private folder. Then, if an open is waiting (F_GETLEASE no longer F_WRLCK) the caller
//               records that the file stays, the name is put back and the answer is Win32 32;
//               else the caller records that the file is in the private folder (recordMoved: the
//               only evidence that the move took place, since the private folder is made before
//               it; on disk first) and the file is unlinked in the private folder (an unlink that fails: recordKept, the name back). The lease is given back after,
//               and the private folder is removed through the file's folder once it is empty and
//               its name still leads to it (a folder that took its name is left alone).
//
// A stub (eStub) is looked at for an opener before it is moved: a rename moves its change time,
// and a stub's seal of the earlier layout matches by it, so a stub is moved only on its way to the
// unlink, never to be put back but when the move took another file or the unlink fails. A
// removal that finishes what an earlier attempt left at its aside name (eAlreadyAside: strName is
// that aside name, CArchiveDeleteRecovery) is looked at for an opener and unlinked there; no
// other file can come under that name but by someone who read it off the folder.
//
// Where the file system has no leases (F_SETLEASE answers EINVAL, ENOSYS or EOPNOTSUPP, or leases
// are switched off), or this process may not take one (another account's file, a file it cannot
// read: it is then held by a path descriptor), the look of the HSM stand-in through every
// process's descriptors and mappings (CHsmOpenFiles::ProbeByProcfs) stands for the lease: for a
// file once the name is aside and what the move took is checked, with this process's own
// descriptor closed; for a stub before the move, passing over this process (its own looks at the
// file wait on CHsmInodeLock). That look cannot hold across the unlink, which is logged. A file
// system that cannot rename without replacing (EINVAL) moves the file to its aside name by a
// plain rename into the private folder (which is empty and no one else's), and puts a name back by
// a link, which fails when the name is taken, and the unlink of the aside name.
//
// What a kill leaves at each step (each named for CHsmStep, "removal-<step>"): before the move
// the file has its name, and an empty private folder may be there ("folder-made"); after it
// ("moved", "move-recorded") the file is at AsideName() in the private folder AsideName() of its
// folder (CArchiveDeleteRecovery puts it back, or finishes the removal when another file took the
// name); after the unlink ("unlinked") it is gone, and an empty private folder may be left (the
// rerun removes it), then not even that ("folder-removed"). The caller's intent names the
// aside name and the handles of the file and its folder (Handle, FolderHandle) before Remove
// runs. An intent of an agent before the private folder names a file at AsideName() in the folder
// itself: such a file is still found there (CHsmAsideFolder::Open). The private folder, its names
// and the moves out of it are CHsmAsideFolder's.
//
// With SetOwnEntries, every entry the removal takes out of a folder is added there by identity
// before that entry can be found gone: the file moved aside (in its folder and in the private
// folder, the move made under CArchiveOwnEntries::Acting), the file unlinked in the folder it is
// at, the private folder before it is removed.
//
// Not thread-safe; one object per removal.
class CArchiveLeasedRemoval
{
public:
    enum EKind
    {
        eFile,         // the delete job's file: looked at for an opener once it is aside
        eStub,         // a stub: looked at for an opener before it is moved aside
        eAlreadyAside  // strName is the aside name an earlier attempt moved the file to
    };

    CArchiveLeasedRemoval(int nFolder, const std::string& strName, const std::string& strPath, EKind eKind = eFile);
    ~CArchiveLeasedRemoval();

    CZuError Open();
    CZuError TakeLease();
    CZuError CheckUnchanged() const;
    // recordKept runs when the file turns out to be open, the move took another file, or the
    // unlink fails, before the name is put back; its error is answered (the file stays either
    // way). recordMoved (none for eAlreadyAside) runs once the file is in the private folder and
    // checked, just before the unlink, and returns once its record is on disk; its error keeps the
    // file (recordKept runs, the name is put back). recordFolder (none for eAlreadyAside) runs once
    // the private folder is made, before the move, with the folder's handle (unknown where the
    // file system gives none); its error keeps the file where it is.
    CZuError Remove(const std::function<CZuError()>& recordKept, const std::function<CZuError()>& recordMoved = nullptr,
                    const std::function<CZuError(const CArchiveFileHandle&)>& recordFolder = nullptr);
    // Where the entries the removal takes out of folders are added (none without).
    void SetOwnEntries(CArchiveOwnEntries* pOwn) { m_pOwn = pOwn; }

    int Descriptor() const { return m_file.get(); }
    const CArchiveFileIdentity& Identity() const { return m_identity; }
    const std::string& AsideName() const { return m_strAside; }
    bool IsLeased() const { return m_bLeased; }
    // The handles of the file and of its folder (read at Open; unknown where the file system has
    // none).
    const CArchiveFileHandle& Handle() const { return m_handle; }
    const CArchiveFileHandle& FolderHandle() const { return m_folderHandle; }
    // After a removal: how many names the file still has elsewhere (0: its data is freed once no
    // process holds it).
    unsigned long LinksLeft() const { return m_ulLinksLeft; }

    // Whether the error says the file is open (Win32 32).
    static bool IsOpenError(const CZuError& error);

private:
    // Makes the private folder, records it (recordFolder) and moves the file into it under the
    // aside name.
    CZuError MoveAside(const std::function<CZuError(const CArchiveFileHandle&)>& recordFolder);
    // Where the file is at its aside name: the private folder, or (an older removal's file) the
    // folder itself.
    int AsideFolder() const { return m_aside.is_valid() ? m_aside.get() : m_nFolder; }
    // Success when the move took the file judged (see above); ESTALE when it took another file.
    CZuError CheckWhatWasMoved() const;
    // Puts the name back after the move; an error says where the file stays.
    CZuError PutNameBack();
    // Whether a process has the file open: by the lease, or without one by the stand-in's look
    // (bOthersOnly: this process passed over). An error when that cannot be told.
    CZuError IsOpen(bool bOthersOnly, bool& bOpen);
    // The file stays: recordKept runs, the name is put back when it was moved, the lease is given
    // back; the answer is `kept` (or where the file stays when its name cannot be put back).
    CZuError Keep(CZuError kept, const std::function<CZuError()>& recordKept, bool bMoved);
    void GiveBackLease();
    // Removes the private folder once it is empty (a file left in it keeps it) and lets it go.
    void DropAsideFolder();
    // Adds the entry ino of the folder nFolder to the own entries (if any).
    void AddOwn(int nFolder, ino_t ino) const;

    int m_nFolder;
    std::string m_strName;
    std::string m_strPath;
    std::string m_strAside;
    EKind m_eKind;
    auto_handle m_file;
    CArchiveFileIdentity m_identity;
    bool m_bLeased = false;
    // Held from before the lease is asked for until it is given back.
    std::unique_ptr<CHsmLeaseSignal> m_ptrSignal;
    // The file could not be opened for reading: only a path descriptor (no lease) is held.
    bool m_bPathOnly = false;
    // The private folder (made by MoveAside, or found by Open for eAlreadyAside).
    auto_handle m_aside;
    CArchiveFileHandle m_handle;
    CArchiveFileHandle m_folderHandle;
    unsigned long m_ulLinksLeft = 0;
    CArchiveOwnEntries* m_pOwn = nullptr;
};
