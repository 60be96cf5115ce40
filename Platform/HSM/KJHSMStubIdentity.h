#pragma once
#include <sys/stat.h>

#include <string>

#include "Base/CZuError.h"
#include "Platform/HSM/ReparseData.h"

// Whether a file is still the stub its stub data (its mark) was written for.
//
// The mark names the file it was made of and the data the file had then: file system, inode, size
// and modification time (to the nanosecond; a stub keeps them). The status-change time cannot be
// in the mark, since writing the mark, releasing the data and putting the times back all change
// it; so once a stub is complete, the stand-in records the file as it is then, change time and
// owner included, with the archive copy its data went to, in the stub's seal
// <home>/HSM/seals/<device>_<inode> (the agent's own file, 0600, reached as the service). The mark
// is the file owner's to write; the seal is the record that counts. A file is a stub while its
// mark, its seal and its status agree: the archive copy the mark names is the one made of this
// device, inode and owner.
//
// A file written to since it became a stub (also when the writer put its size and times back), a
// copy or a move of a stub with its attribute to another inode, stub data put on a file by anyone
// but the stand-in (a mark naming another file's archive copy included), stub data of the older
// layout that names no file (hasIdentity false) and seals of the older layout that record no owner
// do not match: recall, pruning and "is this a stub" take such a file for a regular file that holds
// its own data. Its archive copy stays in the store. The change time moves too when a stub's mode,
// owner, links or name change: such a stub does not match either, and is kept the same way.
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
    // Seals a complete stub: its status now (change time and owner included) and the archive
    // file its mark names. Written atomically; a seal left by an earlier file of the same inode is replaced.
    static CZuError Seal(const ReparseData& data, const struct stat& status);
    // Forgets the seal of a file that is no stub any more (recalled or pruned); no seal is no error.
    static CZuError Unseal(const struct stat& status);
    // Whether the stand-in holds a seal for the file with this status (its device and inode),
    // whatever the file looks like now: a file that has one was stubbed and is never taken for
    // plain data to delete. An error only when the seal folder cannot be examined.
    static CZuError HasSeal(const struct stat& status, bool& bSealed);

    // Whether the mark names the file with this status and the data it has (without the seal):
    // empty when it does, else why not.
    static std::string NamesFile(const ReparseData& data, const struct stat& status);
    // Whether the file with this status matches its mark and its seal: eMatches, or eDiffers with
    // why (a missing or unreadable seal is a difference, never an error).
    static EState Check(const ReparseData& data, const struct stat& status, std::string& why);

    // The state of the file at the path, never through a link and without reading its data (its
    // access time stays): its status, its mark (blob and record) when it has one, and why it does
    // not match. An error only when the file or its attribute cannot be examined.
    static CZuError OfPath(const std::string& path, struct stat& status, EState& state, std::string& blob,
                           ReparseData& data, std::string& why);
    // The same for an open file whose status the caller took.
    static CZuError OfOpenFile(int fd, const struct stat& status, EState& state, std::string& blob, ReparseData& data,
                               std::string& why);

    // <home>/HSM/seals
    static std::string SealFolder();
    // The seal of the file with this status.
    static std::string SealOf(const struct stat& status);
};
