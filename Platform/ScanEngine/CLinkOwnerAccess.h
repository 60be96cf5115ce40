#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CLinkOwnerRule.h"
#include "Platform/ScanEngine/CLinkRulePath.h"

// What the user a followed link holds the scan to (CLinkChain) could do themselves, as the kernel
// answers it for that user (CActAsUser: the user's ids, groups and access lists, on the calling
// thread alone), and where a link's target may lead. uid 0 stands for the job itself: nothing is
// checked for it.
class CLinkOwnerAccess
{
public:
    // An entry opened as a walk takes it: the folder that holds it, its name there, and its status
    // (not followed).
    struct SOpened
    {
        auto_handle folder;
        std::string strName;
        struct stat status;
    };

    // Opens the folder that holds strPath as the walk reaches it (CLinkRulePath: the links on the
    // way held to the owner rule, the last component not followed), each folder on the way passed
    // as `uid` would pass it, and reads the entry's status. 0, or the errno (EACCES: `uid` may not
    // pass a folder on the way, or the rule refused a link there, `refusal` then filled in); `way`
    // receives the first link on the way that root did not make.
    static int Open(uid_t uid, const std::string& strPath, SOpened& opened, CLinkOwnerRule::SRefusal& refusal,
                    CLinkRulePath::SWay& way);

    // Whether the open entry may be walked for `uid`: it is `uid`'s own (bOwnerRule: a link's
    // target judged against the link's user), lies on no file system of the kernel's (for uid 0:
    // no folder or file there; a device or link there is taken as what it is), is a file, folder
    // or link (bLinkTarget: the target of a link a user made), and `uid` may read it. False with
    // refusal.eReason, strKind and targetUid set (the caller names the link).
    static bool Admit(uid_t uid, bool bOwnerRule, bool bLinkTarget, const SOpened& opened,
                      CLinkOwnerRule::SRefusal& refusal);

    // 0 when `uid` may read the entry `name` of the open folder (a folder: list it and pass it),
    // else the errno (EACCES also when the thread cannot act as `uid`). The entry checked is the
    // one with status `status` (its device and inode), looked at through a descriptor of its own:
    // a name another entry took meanwhile is ENOENT, never an answer about the other entry.
    static int MayRead(uid_t uid, int folder, const char* name, const struct stat& status);
    // The same asked for several entries of the open folder at once (one switch to the user for
    // them all): for each name, the identity of the entry it named and the answer for that entry
    // (0 for an entry that is no file or folder, which is seen, not read; the errno, and no
    // identity, for one the user could not even open). An answer holds for an entry whose status
    // has that identity; ENOSYS: the kernel cannot be asked about an open entry (ask MayRead).
    struct SAnswer
    {
        dev_t dev = 0;
        ino_t ino = 0;
        int answer = ENOSYS;
    };
    static void MayReadEach(uid_t uid, int folder, const char* const* names, size_t count, SAnswer* answers);
    // 0 when `uid` could remove the entry (status `status`) from the open folder (status
    // `folderStatus`) themselves: write to the folder and pass it, and in a sticky folder own the
    // entry or the folder. Else the errno.
    static int MayRemove(uid_t uid, int folder, const struct stat& folderStatus, const struct stat& status);
};
