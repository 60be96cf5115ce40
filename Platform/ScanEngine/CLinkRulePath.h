#pragma once
#include <string>

#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CLinkOwnerRule.h"

// The folder that holds a content path, reached from "/" one component at a time through
// descriptors, following on the way only the symbolic links CLinkOwnerRule lets the scan follow.
// Each component is opened relative to the folder before it without following a link; a link is
// read through its own descriptor, what it names is resolved the same way (links met there are
// held to the rule in turn) and opened, and the link's owner is checked against that open entry,
// which the walk then goes on from. So what is checked is what is walked: a component swapped
// for another link after the check is never looked up by name again.
//
// No link that lies on one of the kernel's own file systems (CKernelFileSystem) is followed, and no
// link leads the way into one: /proc's links ("self", "root", "cwd" of a process) lead wherever a
// process sees and change as processes do. Either refuses the way (eKernelFiles), whoever made the
// link; the entry a path ends in is the caller's to judge.
//
// The last component is not followed: the walker reads it relative to the folder (a link there
// is an item of its own, followed only when the job follows links, under the same rule).
class CLinkRulePath
{
public:
    // More links than this on the way (as the kernel allows) is ELOOP.
    static const int kMaxLinks = 40;

    // The first link on the way that root did not make: what lies behind it is reached through a
    // user's link, and is held to that user (CLinkChain). Empty when none was followed.
    struct SWay
    {
        std::string strLink;
        uid_t uid = 0;
    };

    // Opens (O_PATH) the folder that holds the entry strPath names (absolute); strName receives
    // the entry's name in it ("." for "/"; ".." components are taken as the kernel takes them).
    // Answers 0, or the errno of the component that could not be passed (ENOENT, ENOTDIR,
    // EACCES, ELOOP, ...); a link the rule refuses is EACCES with `refusal` filled in (untouched
    // otherwise). The folder is empty unless 0 is answered.
    // pWay (when given) receives the first link on the way that root did not make.
    static int OpenParentFolder(const std::string& strPath, auto_handle& folder, std::string& strName,
                                CLinkOwnerRule::SRefusal& refusal, SWay* pWay = nullptr);

    // The path strPath (absolute) names, as the walk reaches it: the folder that holds its entry
    // named without links (every link on the way followed under the rule, "." and ".." taken as
    // the kernel takes them: ".." after a link leads above the link's target), the last
    // component kept as named. Answers as OpenParentFolder; strResolved is empty unless 0.
    static int ResolvePath(const std::string& strPath, std::string& strResolved, CLinkOwnerRule::SRefusal& refusal,
                           SWay* pWay = nullptr);
};
