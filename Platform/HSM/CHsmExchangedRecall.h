#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "Base/CZuError.h"

class CHsmOpenStub;
class CHsmSeal;

// A recall stopped right after it exchanged the recalled file with the stub (CHsmRecallFile): the
// recalled data is under the file's name, tagged (CHsmRecallTag) with the stub's volume and inode,
// and what the exchange took out of the name is beside it under the temporary name
// ".skerro-recall-<inode>" (or, stopped before it checked that, in the recall's private folder,
// ".skerro-recall-<inode>.private"): the stub with its seal, or a file saved over the stub's name
// just before the exchange (the stub then has no name left, and its seal stays behind it).
//
// The tag is the file owner's to write: it proves nothing alone. The file at the name is the
// recalled file of such a recall only when it carries the tag of its own volume naming another
// inode, the seal of that inode is complete and records the file's owner, the file holds exactly
// the archive copy's data (its size and its SHA-256 the seal's), and something other than the file
// itself is under the temporary name beside it, or in that private folder.
//
// The next recall of the name (or of the temporary name, CHsmStubMaker) settles it, once what is in
// the private folder has the temporary name back:
//   - when the file under the temporary name, opened without following a link and locked, is that
//     inode and the stub its complete seal records, the recall is finished: the stub is removed in
//     a private folder (CHsmAsideFolder::RemoveChecked, never by its name in the user's folder), its
//     seal goes once no name of its inode is left, its stub-cache entry follows the data, and the
//     tag is dropped;
//   - when it is another regular file (an editor's save that landed just before the exchange), the
//     recall is undone: the two names are exchanged back, so that the saved file has its name
//     again, and the recalled file, a copy of the archive copy (which keeps the data), is removed in
//     a private folder. The stub's seal stays, as a stopped run's seal does: whether the stub kept
//     another name cannot be told. In a folder with the sticky bit only a file of the recalled
//     file's owner or of the folder's is given the name.
// Anything else is left as it is and refused, saying what was found.
class CHsmExchangedRecall
{
public:
    // Whether the file at the name carries a recall's tag naming another inode of its volume: the
    // only sign of such a recall that needs no look beside the file.
    static bool Tagged(const CHsmOpenStub& file);

    // Settles a recall stopped so, of which the file at the name (open and locked; it carries no
    // stub data) may be the recalled file. bFound false (success) when the file shows no sign of
    // one (no tag of its volume naming another inode, or nothing under the temporary name): the
    // caller goes on as for a file that is no stub. A recall undone is an error (Win32 995) that
    // says so. pStays: the line that says the stub's seal stays (KJHSMStubIdentity::Unseal).
    static CZuError Settle(const CHsmOpenStub& file, bool& bFound, std::string* pStays = nullptr);

    // Whether the open file (fd, with this status, in the open folder) is the recalled file of
    // such a recall not settled yet: all of the proof above holds. The delete job never removes
    // such a file. The content is read through fd. An error when that cannot be told.
    static CZuError IsUnsettled(int folder, int fd, const struct stat& status, bool& bUnsettled);

    // For a file under a recall's temporary name ".skerro-recall-<n>" (CHsmRecallFile): the path of
    // the file beside it a recall of it stands for, partner: the stub (inode n) when the file is
    // that recall's temporary file, else the file whose tag names inode n (a recall stopped once it
    // exchanged). Empty (success) for a file under any other name. A file under such a name without
    // that partner is refused, saying what to do.
    static CZuError PartnerOf(const CHsmOpenStub& file, std::string& partner);

private:
    // Reads the seal of inode `inode` of the open file's volume into seal; why says what it lacks
    // to prove the open file (fd, status) holds its archive copy's data for its owner (empty: it
    // does).
    static CZuError ProveRecalledData(int fd, const struct stat& status, uint64_t inode, const std::string& path, CHsmSeal& seal,
                                      const char*& why);
    // A recall stopped before it checked what its exchange took out of the name left that in its
    // private folder (CHsmRecallFile::AsideFolderName): it gets the temporary name back, and the
    // private folder goes.
    static CZuError PutBackFromAside(const CHsmOpenStub& file, uint64_t inode);
    // Finishes the recall: the stub is under the temporary name.
    static CZuError Finish(const CHsmOpenStub& file, const std::string& temporary, const struct stat& found, std::string* pStays);
    // Undoes the recall: another file is under the temporary name.
    static CZuError Undo(const CHsmOpenStub& file, const std::string& temporary, const struct stat& found, uint64_t inode);
};
