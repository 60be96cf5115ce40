#pragma once
#include <string>

#include "Base/CZuError.h"

class CHsmOpenStub;

// A recall stopped right after it exchanged the recalled file with the stub (CHsmRecallFile):
// the recalled data is under the file's name, tagged "user.skerro.recall" with the stub's
// <volume>_<inode>, and the stub is beside it under the temporary name ".skerro-recall-<inode>"
// with its seal. The next recall of the name finishes it, only when all of this holds:
//   - the file at the name carries the tag of that very volume and inode, belongs to the owner the
//     seal records, and its content has the checksum of the sealed archive copy (the tag is the
//     file owner's to write: it proves nothing alone);
//   - the file at the temporary name, opened without following a link and locked, is that inode,
//     and is the stub its complete seal records (CHsmSeal, KJHSMStubIdentity).
// Then the stub is removed in a private folder (CHsmAsideFolder::RemoveChecked, never by its name
// in the user's folder), its seal goes once no name of its inode is left, its stub-cache entry
// follows the data, and the tag is dropped. Anything else is left as it is and refused, saying what
// was found.
class CHsmExchangedRecall
{
public:
    // file: the file at the name, open and locked, which carries no stub data. bFound false
    // (success) when it shows no sign of such a recall (no tag of this volume, or no file under the
    // temporary name of the tag's inode): the caller goes on as for a file that is no stub.
    // pStays: the line that says the stub's seal stays (KJHSMStubIdentity::Unseal).
    // Whether the file at the name carries the tag of such a recall (a stub's inode other than its
    // own): the only sign of it that needs no look beside the file.
    static bool Tagged(const CHsmOpenStub& file);
    static CZuError Finish(const CHsmOpenStub& file, bool& bFound, std::string* pStays = nullptr);
};
