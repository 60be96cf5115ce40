#pragma once
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "Base/CZuError.h"

class CHsmLease;
class CHsmOpenStub;

// The data of a stub brought back as a new file and put in place of the stub in one step, so that
// a recall stopped at any point leaves the stub as it was (and at most a temporary file that the
// next recall of the stub removes), or, stopped right after that step, the recalled file in place
// and the stub beside it under the temporary name (which the next recall of the name removes,
// CHsmExchangedRecall).
//
// The new file is made in the stub's folder: unnamed (O_TMPFILE) where the file system allows,
// else under the temporary name ".skerro-recall-<inode of the stub>" created exclusively. It is
// tagged (CHsmRecallTag: volume and inode of the stub) until it is in place. The archive copy's
// data goes in (blocks of zeros left as holes), its length and checksum are checked, the file gets
// the stub's owner, group, mode and extended attributes (its stub data left out), the given times,
// and is synced; then it is named (the temporary name), exchanged with the stub in one step once
// the stub's lease shows no opener and the stub is still under its name, and the folder is synced.
// A file system that cannot exchange two names is refused before the stub's name is touched. Once
// the stub's inode has no name left, its seal goes (UnsealIfGone), before anything else can fail
// or stop the recall.
class CHsmRecallFile
{
public:
    // Brings the archive copy (size bytes, checksum copySum; an empty checksum checks only the
    // length, for seals of the older layouts) back in place of the open stub, with these access
    // and modification times. A copy that is missing, of another length or checksum is refused,
    // and so is a stub that another process opened meanwhile or that left its name: the stub
    // stays as it is.
    static CZuError Recall(const CHsmOpenStub& stub, const std::string& copy, int64_t size, const std::string& copySum,
                           const struct timespec times[2], const CHsmLease& lease);
    // Removes the seal of the stub once its inode has no name left (the open stub's st_nlink 0):
    // the data is at the name or under the name a user gave it, and a seal of an inode without a
    // name would be taken for the seal of a later file of that inode number. A seal that cannot be
    // removed is logged with its cause (level 0); other names of the stub keep it, and so does a
    // mounted copy of the volume (pStays then receives the line that says so).
    static void UnsealIfGone(const CHsmOpenStub& stub, std::string* pStays = nullptr);
    // Removes the temporary file a stopped recall of the stub left in its folder (one that carries
    // the tag of this stub; anything else of that name is left and refused as in the way), in a
    // private folder once it is seen to be the file checked (CHsmAsideFolder::RemoveChecked).
    static CZuError RemoveLeftover(const CHsmOpenStub& stub);
    // The temporary file's name for a stub of this status.
    static std::string TemporaryName(const struct stat& status);
    // The private folder in which a recall of a stub of this status checks what its exchange took
    // out of the stub's name (".skerro-recall-<inode>.private"), under the folder's own name there.
    static std::string AsideFolderName(const struct stat& status);
    // Whether a name is one under which a recall stopped once it exchanged the names may have left
    // what the exchange took out of the stub's name: the temporary name, or that of the private
    // folder (and of what is in it); inode: the stub's.
    static bool IsStoppedRecallName(const std::string& name, uint64_t& inode);
    // Whether a name is a temporary file's name, and of which inode.
    static bool IsTemporaryName(const std::string& name, uint64_t& inode);
    // Opens an archive copy (as the service, through the safe-open path).
    static CZuError OpenCopy(const std::string& copy, int& fd, struct stat& status);
};
