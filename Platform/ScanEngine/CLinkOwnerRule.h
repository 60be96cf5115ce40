#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// A symbolic link leads the scan only to what its owner owns, unless root made it: otherwise any
// user could pull another owner's files into the backup by planting a link where the scan passes.
// The one rule, and the one wording of a refusal, for every link the scan meets: on the way to a
// content path (CLinkRulePath, when the walk opens its roots) and inside the content or as the
// content path itself, when the job follows links (the Unix callback's GetItemFromSymLink).
//
// What a link a user made leads to is held to that user all the way down (CLinkChain): the scan
// reads through it only what the user could read themselves, and a link met below its target is
// judged against the same user. No link leads into the kernel's own file systems
// (CKernelFileSystem), and a user's link leads to files and folders alone.
class CLinkOwnerRule
{
public:
    // Whether a link with status `link` may lead to the entry with status `target` (the entry
    // the link names, itself not followed).
    static bool Follows(const struct stat& link, const struct stat& target);
    // The same for a link judged against the user `owner` (the one its chain started from; 0:
    // the link's own owner decides).
    static bool Follows(uid_t owner, const struct stat& link, const struct stat& target);

    // Why a link's target, or an entry below it, is not taken.
    enum EReason
    {
        eOtherOwner,      // the target is another owner's
        eUnreadable,      // the user the walk is held to may not read it
        eKernelFiles,     // it lies on one of the kernel's own file systems (strKind names it)
        eNotFileOrFolder, // a FIFO, socket or device (strKind names it)
        eChanged          // not the entry judged when the link was met (or reached another way)
    };

    // A link the rule refused and what it leads to.
    struct SRefusal
    {
        EReason eReason = eOtherOwner;
        std::string strLink;
        uid_t linkUid = 0;
        std::string strTarget;
        uid_t targetUid = 0;
        // The link the walk's chain started from, when it is not strLink itself (its owner is
        // linkUid, whoever owns strLink).
        std::string strThrough;
        std::string strKind;

        // What a person reads of it, the cause and what to do, one line. eOtherOwner: "symbolic
        // link <link> of uid <n> leads to <target> of uid <m>; a link root did not make is not
        // followed to another owner's files: if <target> is to be backed up, give it as content".
        // The other reasons say theirs in the same way; a link met in a chain names the link the
        // chain started from ("..., and the way there started at symbolic link <link> of uid
        // <n>; ...").
        std::string Text() const;
    };

    // The failure text of an entry below a followed target that the chain's user (uid) may not
    // read: "not readable by uid <n>, whose symbolic link <link> leads here; a link root did not
    // make leads only to what its owner may read: if <path> is to be backed up, give it as
    // content".
    static std::string UnreadableBelowText(uid_t uid, const std::string& strLink, const std::string& strPath);
    // The words of a file type that is neither file nor folder ("FIFO", "socket", "character
    // device", "block device"); empty for a file, folder or link.
    static std::string KindOf(mode_t mode);
};
