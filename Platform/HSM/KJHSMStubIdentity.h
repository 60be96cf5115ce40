#pragma once
#include <sys/stat.h>

#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"
#include "Platform/HSM/CHsmSeal.h"
#include "Platform/HSM/ReparseData.h"

// Whether a file is still the stub its stub data (its mark) was written for.
//
// The mark names the file it was made of and the data the file had then: device number, inode,
// size and modification time (to the nanosecond; a stub keeps them). The seal is filed under the
// identity of the file's volume (CHsmVolume: its UUID) and the inode, and records the device number
// the stub had: a volume unmounted and attached again on another device number still holds its
// stubs, whose marks name the device number their seals record. The mark is the file owner's to
// write; the record that counts is the stub's seal (CHsmSeal), the agent's own file, written when
// the stub is made: the archive copy the data went to and its checksum, the owner, the file's
// birth time, and checksums of the mark and of the content the stub holds (CHsmStubContent).
//
// A file is a stub while its mark names it, its seal is complete and of this file (not of an
// earlier file of the same inode number), names the same archive copy, and the mark and the
// content are those the seal records. What the seal does not look at is the file's status beyond
// size and modification time: a stub whose mode, owner, group, name or links changed, or that was
// touched back to its own times, is still the stub (its data is in the archive copy). A file
// written to since it became a stub (also when the writer put its size and times back), a copy or
// a move of a stub with its attribute to another inode, stub data put on a file by anyone but the
// stand-in (a mark naming another file's archive copy included), stub data of the older layout
// that names no file (hasIdentity false) and a stub whose stubbing run was stopped before its seal
// was complete do not match: recall, pruning and "is this a stub" take such a file for a regular
// file that holds its own data. Its archive copy stays in the store.
//
// Seals of the earlier layouts still read: one that records the owner is matched by the file's
// change time and owner, as it was made; one without the owner matches nothing.
//
// The content is read without moving the file's access time (O_NOATIME). Where that is not
// allowed (an agent without privileges reading another user's file), or the file is held under
// another run's lease, a stub matches only while its change time is still the sealed one.
class KJHSMStubIdentity
{
public:
    enum EState
    {
        eNoMark,   // the file carries no stub data (or is no regular file)
        eMatches,  // a stub, unchanged since it became one
        eDiffers   // stub data the file no longer matches; why says how
    };

    // Writes into the record the identity of the file with this status, as it will be once it
    // is a stub (size and modification time are kept): hasIdentity, device, inode, originalSize,
    // originalMTime and mtimeNsec.
    static void Record(const struct stat& status, ReparseData& data);
    // Forgets the seal of a file that is no stub any more (recalled or pruned) once no name of its
    // inode is left: status is the file's as taken before its name went (st_nlink 1, or 0 after),
    // and a stub that keeps other names keeps its seal. No seal is no error.
    // fd is open on the file's file system, for its volume (CHsmVolume): the file's own, or (once
    // the file is gone) its folder's; a descriptor of another device tells the device number only.
    // The seal stays while another mounted file system has the volume's identity (a copy or a
    // snapshot of the volume: the seal is that file's too) or whether one is cannot be told
    // (CHsmVolumeTwins); pStays then receives the line that says so. Keeping it is no error.
    static CZuError Unseal(int fd, const struct stat& status, std::string* pStays = nullptr);
    // Forgets the seal of the stub open as fd once its inode has no name left (st_nlink 0 now):
    // a recall that removed the stub, whether it then succeeds or fails.
    static CZuError UnsealOnceNameless(int fd, std::string* pStays = nullptr);
    // Whether the stand-in holds a seal for the open file with this status (filed under its
    // volume and inode, or under its device number by an older run), whatever the file looks like
    // now: a file that has one was stubbed, or is being stubbed, and is never taken for plain data
    // to delete. A seal of an earlier file of the same inode number (its birth time or its file
    // handle is not this file's: a run stopped before it removed it) is not the file's; one found
    // so by its handle is removed. An error when the seal cannot be looked for or read.
    static CZuError HasSeal(int fd, const struct stat& status, bool& bSealed);

    // Whether the mark names the file with this status and the data it has (without the seal):
    // empty when it does, else why not.
    static std::string NamesFile(const ReparseData& data, const struct stat& status);
    // The same for a stub made on this device number (its volume then had it).
    static std::string NamesFileOn(const ReparseData& data, const struct stat& status, uint64_t device);
    // Whether the open file (fd, with this status; fd -1 when its content may not be read) matches
    // its mark and its seal: eMatches, or eDiffers with why (a missing or unreadable seal is a
    // difference, never an error). The content is read with O_NOATIME set on fd. pSeal, when
    // given, receives the seal when there is one. The seal is looked for under the volume of fd
    // (CHsmVolume), or under volume when given (a file that could not be opened).
    static EState Check(int fd, const ReparseData& data, const struct stat& status, std::string& why,
                        CHsmSeal* pSeal = nullptr, const std::string& volume = std::string());
    // Whether the open file, which carries no stub data (its attribute was removed), is still the
    // stub its complete seal (of the content layout, of this file) records: its size, modification
    // time and content are the sealed ones. A recall can bring its data back from the seal alone.
    static bool MatchesSealAlone(int fd, const struct stat& status, const CHsmSeal& seal);
    // The same for the file at the path (opened without following a link; a file that is not the
    // one of status, or that cannot be opened, differs).
    static EState CheckPath(const std::string& path, const ReparseData& data, const struct stat& status,
                            std::string& why);

    // The state of the file at the path, never through a link and without moving its access time:
    // its status, its mark (blob and record) when it has one, and why it does not match. An error
    // only when the file or its attribute cannot be examined.
    static CZuError OfPath(const std::string& path, struct stat& status, EState& state, std::string& blob,
                           ReparseData& data, std::string& why);
    // The same for an open file whose status the caller took.
    static CZuError OfOpenFile(int fd, const struct stat& status, EState& state, std::string& blob, ReparseData& data,
                               std::string& why);

    // Opens a file to read its content (Check sets O_NOATIME) through the safe-open path: a
    // regular file, read-only, never through a link, never waiting (a lease another run holds
    // answers EWOULDBLOCK).
    static CZuError OpenForContent(const std::string& path, auto_handle& fd, struct stat& status);

    // <home>/HSM/seals
    static std::string SealFolder();

private:
    // Whether Unseal keeps the seal of the file (status) on fd's file system (bOnVolume: fd is on
    // the file's device) for a twin of the volume; logs and gives the line that says so.
    static bool SealStaysForTwin(int fd, bool bOnVolume, const struct stat& status, std::string* pStays);

public:
    // The seal of the file at the path (where a seal of it is filed now; empty when the file
    // cannot be examined).
    static std::string SealOf(const std::string& path);
};
