#pragma once
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "CChainTreeState.h"

// What a job that follows symbolic links (nBackupSymLinkData=1) reaches from its content, as the
// incremental-chain model states it: the one place that says which links are followed and what
// they lead to, so that the model follows the product's rule as it changes.
//
// The rule stated here: a link is followed when root made it or when its owner owns the entry it
// names (the product's rule), and a job that runs as a user reads only what that user may read:
// an entry it may not read (what a folder holds that it may not list or enter, a file it may not
// read, a target below a folder it may not enter, a target it cannot reach) is unread, and the job
// keeps what it backed up there earlier.
// The model's trees keep to what a stricter rule (a user's link reaches only what that user could
// read, all the way down) would follow as well: a user's links lead only into what the user owns.
class CChainLinkReach
{
public:
    struct SReach
    {
        // Every item the job backs up: the content and what the followed links lead to, by path.
        CChainTreeState::Items items;
        // The folders between the outside roots and each followed link's target (no walk reads them:
        // a folder an earlier walk backed up may stay in the backup while a link leads below it).
        std::set<std::string> above;
        // The paths the job cannot read (their earlier state stays in the backup).
        std::set<std::string> unread;
        // The links that lead nowhere (each is a failure of the job; the link itself is backed up).
        std::set<std::string> dangling;
        // The followed links' targets outside the content.
        std::set<std::string> roots;
        // A failure of the job may hide what lies behind it (a folder it may not list, a target it
        // cannot reach): the job keeps what it backed up outside the roots it walked.
        bool bHides = false;
    };

    // Whether a job that runs as `jobUid` follows a link of this owner to an entry of that owner.
    static bool Follows(uid_t jobUid, uid_t linkUid, uid_t targetUid);
    // Whether a job that runs as `jobUid` may read the item (list and enter a folder, read a file;
    // a folder it may not read is an item still, what it holds is not).
    static bool MayRead(uid_t jobUid, const SChainItem& item);
    // Reads what a job that runs as `jobUid` reaches from the content: the content itself, and
    // what its links lead to below `outside` (followed again from there); false and `problem` when
    // a tree cannot be read.
    static bool Read(const std::string& content, const std::string& outside, uid_t jobUid, SReach& reach,
                     std::string& problem);
};
