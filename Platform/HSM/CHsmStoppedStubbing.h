#pragma once
#include "Base/CZuError.h"

class CHsmLease;
class CHsmOpenStub;
class CHsmSeal;

// A file whose stubbing run stopped before the stub was complete: its seal still says
// "stubbing". A rerun of stub or recall on the file settles it, so that nothing is lost whatever
// step the run stopped at:
//   - a file that still holds all of its data (its content has the archive copy's checksum) keeps
//     it: its stub data, the archive copy and the seal go (undone);
//   - a file whose data was partly released (size 0 or its size; every block either the archive
//     copy's, zeros, or the stub data at the start when its attribute is the one sealed) gets its
//     data back from the archive copy as a recall does (CHsmRecallFile, with its
//     modification time from before); once no name of the old inode is left, the copy and the
//     seal go;
//   - a seal of an earlier file of the same inode number (birth times differ) is not this file's:
//     the file is left to the caller;
//   - anything else (a file of another owner, or one written to since) is refused and left as it
//     is with the archive copy and the seal: only a person can tell which data is current. The
//     delete job keeps any file with a seal.
class CHsmStoppedStubbing
{
public:
    enum EOutcome
    {
        eEarlierFile,   // the seal is not the file's; nothing was done
        eHoldsItsData,  // the file kept its data; the stubbing is undone
        eRecalled       // a new file with the data is in place of the old one
    };

    static CZuError Settle(const CHsmOpenStub& stub, const CHsmSeal& seal, const CHsmLease& lease, EOutcome& outcome);
};
