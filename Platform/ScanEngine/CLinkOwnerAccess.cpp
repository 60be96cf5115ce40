#include "Platform/ScanEngine/CLinkOwnerAccess.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Base/CActAsUser.h"
#include "Platform/ScanEngine/CKernelFileSystem.h"

int CLinkOwnerAccess::Open(uid_t uid, const std::string& strPath, SOpened& opened, CLinkOwnerRule::SRefusal& refusal,
                           CLinkRulePath::SWay& way)
{
    opened.folder.reset();
    opened.strName.clear();
    int err = 0;
    {
        // The way, passed as the user would pass it: the open of each folder on it asks for search.
        std::unique_ptr<CActAsUser> ptrAs;
        if (uid != 0)
            ptrAs.reset(new CActAsUser(CActAsUser::Lookup(uid)));
        if (ptrAs && !ptrAs->Entered())
            err = EACCES;
        else
            err = CLinkRulePath::OpenParentFolder(strPath, opened.folder, opened.strName, refusal, &way);
    }
    if (err == 0 && fstatat(opened.folder.get(), opened.strName.c_str(), &opened.status, AT_SYMLINK_NOFOLLOW) != 0)
        err = errno;
    if (err != 0)
        opened.folder.reset();
    return err;
}

bool CLinkOwnerAccess::Admit(uid_t uid, bool bOwnerRule, bool bLinkTarget, const SOpened& opened,
                             CLinkOwnerRule::SRefusal& refusal)
{
    const struct stat& status = opened.status;
    refusal.targetUid = status.st_uid;
    if (uid != 0 && bOwnerRule && status.st_uid != uid)
    {
        refusal.eReason = CLinkOwnerRule::eOtherOwner;
        return false;
    }
    // The file system of the entry itself, as the walk opens it (a link is not followed): no
    // folder of the kernel's is entered and no file of its read. (Root's link to a device there,
    // /dev/null say, is recorded as what it is; a user's is no target anyway.)
    if (uid != 0 || S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))
    {
        // Told of the entry whose status was read: a name another entry took meanwhile is not it.
        auto_handle entry(openat(opened.folder.get(), opened.strName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat again;
        if (entry.is_valid() && (fstat(entry.get(), &again) != 0 || again.st_dev != status.st_dev ||
                                 again.st_ino != status.st_ino || again.st_uid != status.st_uid))
        {
            refusal.eReason = CLinkOwnerRule::eChanged;
            return false;
        }
        std::string strType = "?";
        if (!entry.is_valid() || CKernelFileSystem::Holds(entry.get(), strType))
        {
            refusal.eReason = CLinkOwnerRule::eKernelFiles;
            refusal.strKind = strType;
            return false;
        }
    }
    if (uid == 0)
        return true;
    const std::string strKind = CLinkOwnerRule::KindOf(status.st_mode);
    if (bLinkTarget && !strKind.empty())
    {
        refusal.eReason = CLinkOwnerRule::eNotFileOrFolder;
        refusal.strKind = strKind;
        return false;
    }
    if ((S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) &&
        MayRead(uid, opened.folder.get(), opened.strName.c_str(), status) != 0)
    {
        refusal.eReason = CLinkOwnerRule::eUnreadable;
        return false;
    }
    return true;
}

int CLinkOwnerAccess::MayRead(uid_t uid, int folder, const char* name, const struct stat& status)
{
    if (uid == 0)
        return 0;
    SAnswer one;
    MayReadEach(uid, folder, &name, 1, &one);
    if (one.dev == 0 && one.ino == 0)
        return one.answer;  // not even opened
    if (one.dev != status.st_dev || one.ino != status.st_ino)
        return ENOENT;  // the name leads to another entry now
    if (one.answer != ENOSYS)
        return one.answer;
    // Without faccessat2 the entry can only be asked about by name: its identity is looked at again.
    const int mode = S_ISDIR(status.st_mode) ? R_OK | X_OK : R_OK;
    int named = EACCES;
    {
        CActAsUser as(CActAsUser::Lookup(uid));
        if (as.Entered())
            named = CActAsUser::Access(folder, name, mode);
    }
    struct stat again;
    if (named != 0 || (fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == status.st_dev &&
                       again.st_ino == status.st_ino))
        return named;
    return ENOENT;
}

void CLinkOwnerAccess::MayReadEach(uid_t uid, int folder, const char* const* names, size_t count, SAnswer* answers)
{
    CActAsUser as(CActAsUser::Lookup(uid));
    for (size_t n = 0; n < count; ++n)
    {
        SAnswer& each = answers[n];
        each = SAnswer();
        if (!as.Entered())
        {
            each.answer = EACCES;
            continue;
        }
        // Opened as the user, who may pass the folder: the entry itself is asked about.
        auto_handle entry(openat(folder, names[n], O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (!entry.is_valid() || fstat(entry.get(), &status) != 0)
        {
            each.answer = errno;
            continue;
        }
        each.dev = status.st_dev;
        each.ino = status.st_ino;
        if (S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))
            each.answer = CActAsUser::Access(entry.get(), "", S_ISDIR(status.st_mode) ? R_OK | X_OK : R_OK);
        else
            each.answer = 0;
    }
}

int CLinkOwnerAccess::MayRemove(uid_t uid, int folder, const struct stat& folderStatus, const struct stat& status)
{
    if (uid == 0)
        return 0;
    // The sticky bit: only the entry's owner or the folder's removes it (the user has no
    // capability that passes over it).
    if ((folderStatus.st_mode & S_ISVTX) != 0 && status.st_uid != uid && folderStatus.st_uid != uid)
        return EPERM;
    CActAsUser as(CActAsUser::Lookup(uid));
    if (!as.Entered())
        return EACCES;
    return CActAsUser::Access(folder, ".", W_OK | X_OK);
}
