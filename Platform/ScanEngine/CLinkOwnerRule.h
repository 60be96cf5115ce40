#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// A symbolic link leads the scan only to what its owner owns, unless root made it: otherwise any
// user could pull another owner's files into the backup by planting a link where the scan passes.
// The one rule, and the one wording of a refusal, for every link the scan meets: on the way to a
// content path (CLinkRulePath, when the walk opens its roots) and inside the content or as the
// content path itself, when the job follows links (the Unix callback's GetItemFromSymLink).
class CLinkOwnerRule
{
public:
    // Whether a link with status `link` may lead to the entry with status `target` (the entry
    // the link names, itself not followed).
    static bool Follows(const struct stat& link, const struct stat& target);

    // A link the rule refused and what it leads to.
    struct SRefusal
    {
        std::string strLink;
        uid_t linkUid = 0;
        std::string strTarget;
        uid_t targetUid = 0;

        // What a person reads of it, the cause and what to do, one line: "symbolic link <link>
        // of uid <n> leads to <target> of uid <m>; a link root did not make is not followed to
        // another owner's files: if <target> is to be backed up, give it as content".
        std::string Text() const;
    };
};
