/*
 * Removes a file by first moving it into a new folder that is closed to group and others, then
 * checking and unlinking it there. RemoveChecked runs the whole path: Make creates and opens the
 * folder, RenameNoReplace moves the file in, and Remove takes the folder away. When the file is
 * not the expected one or cannot be unlinked, PutBack tries to restore its name, and failing that
 * LeaveInFolder tries a fresh aside name in the original folder. The calls work relative to folder
 * descriptors, and no move replaces an existing file.
 */
#include "Platform/HSM/CHsmAsideFolder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"

namespace
{
const char* const kAsidePrefix = ".skerro-removing.";
const size_t kAsideHexDigits = 16;
}  // namespace


bool CHsmAsideFolder::IsName(const std::string& strName)
{
    const size_t nPrefix = strlen(kAsidePrefix);
    // 17 prefix characters and 16 digits make 33; upper-case digits are refused, since NewName
    // writes lower case.
    return strName.size() == nPrefix + kAsideHexDigits && strName.compare(0, nPrefix, kAsidePrefix) == 0 &&
           strName.find_first_not_of("0123456789abcdef", nPrefix) == std::string::npos;
}


std::string CHsmAsideFolder::NewName()
{
    unsigned char bytes[8] = {0};
    size_t nDone = 0;
    // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on from nDone.
    // Eight bytes make the 16 digits.
    while (nDone < sizeof(bytes))
    {
        const ssize_t n = getrandom(bytes + nDone, sizeof(bytes) - nDone, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += size_t(n);
    }
    char text[40];
    snprintf(text, sizeof(text), "%s%02x%02x%02x%02x%02x%02x%02x%02x", kAsidePrefix, bytes[0], bytes[1], bytes[2], bytes[3],
             bytes[4], bytes[5], bytes[6], bytes[7]);
    return text;
}


// Renames without replacing: renameat2 RENAME_NOREPLACE, or where the file system cannot (EINVAL)
// a link, which never replaces either, and the unlink of the old name, which no other file has.
// errno of the failure, 0 on success.
int CHsmAsideFolder::RenameNoReplace(int nFrom, const std::string& strFrom, int nTo, const std::string& strTo, const std::string& strPath)
{
    if (renameat2(nFrom, strFrom.c_str(), nTo, strTo.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    if (linkat(nFrom, strFrom.c_str(), nTo, strTo.c_str(), 0) != 0)
        return errno;
    // The new name exists by now, so a failed unlink is logged and the move still counts as done.
    if (unlinkat(nFrom, strFrom.c_str(), 0) != 0)
        LOG(-1, "[%s] is now [%s], and also [%s], which cannot be taken away (errno %d)", strPath.c_str(), strTo.c_str(),
            strFrom.c_str(), errno);
    return 0;
}


CZuError CHsmAsideFolder::PutBack(int nAsideFolder, const std::string& strAside, int nFolder, const std::string& strName,
                                        const std::string& strPath)
{
    const int nErr = RenameNoReplace(nAsideFolder, strAside, nFolder, strName, strPath);
    if (nErr == 0)
        return CZuError::Success();
    return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "[%s] stays under the aside name [%s] in its folder: its own name cannot be given back",
                                   strPath.c_str(), strAside.c_str());
}


CZuError CHsmAsideFolder::LeaveInFolder(int nAside, const std::string& strAside, int nFolder, const std::string& strPath)
{
    // The private folder has the removal's aside name until it is removed: what it holds gets an
    // aside name of its own, which no file of a removal has.
    const std::string strLeft = NewName();
    const int nErr = RenameNoReplace(nAside, strAside, nFolder, strLeft, strPath);
    if (nErr != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "[%s] stays in the private folder [%s] of its folder, out of its owner's reach",
                                       strPath.c_str(), strAside.c_str());
    return FXErrorUtil::ErrorErrNo(FXLOC, EEXIST,
                                   "[%s] stays under the aside name [%s] in its folder: its own name was taken meanwhile and cannot be "
                                   "given back",
                                   strPath.c_str(), strLeft.c_str());
}


CZuError CHsmAsideFolder::Open(int nFolder, const std::string& strAside, auto_handle& aside)
{
    aside.reset(openat(nFolder, strAside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!aside.is_valid())
    {
        // No folder: an older removal's file at the aside name, something else, or nothing.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The private folder [%s] cannot be opened", strAside.c_str());
    }
    struct stat status;
    if (fstat(aside.get(), &status) != 0)
    {
        // errno is saved before reset, because closing the descriptor may change it.
        const int nErr = errno;
        aside.reset();
        return FXErrorUtil::ErrorErrNo(FXLOC, nErr, "The private folder [%s] cannot be examined", strAside.c_str());
    }
    // The test uses the status of the opened descriptor, not of the name, so it is about the very
    // folder the caller gets.
    if (!IsPrivate(status))
    {
        aside.reset();
        return FXErrorUtil::ErrorErrNo(FXLOC, EPERM, "[%s] is a folder that other accounts may use, not a removal's private folder",
                                       strAside.c_str());
    }
    return CZuError::Success();
}

bool CHsmAsideFolder::IsPrivate(const struct stat& status)
{
    // 077 covers every right of group and others: 0700 passes, while 0750 leaves 050 and is
    // refused.
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

void CHsmAsideFolder::Remove(int nFolder, const std::string& strAside, int nAside)
{
    struct stat own;
    struct stat named;
    if (fstatat(nFolder, strAside.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return;
    // Device and inode show whether the name still leads to the folder open as nAside; if it does
    // not, whatever has the name now is left alone.
    if (fstat(nAside, &own) != 0 || fstatat(nFolder, strAside.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        own.st_dev != named.st_dev || own.st_ino != named.st_ino)
    {
        LOG(0, "The private folder of a removal, once named [%s], is no longer under that name in its folder; it is left",
            strAside.c_str());
        return;
    }
    // AT_REMOVEDIR takes away only an empty folder, so a file still inside is kept; that case is
    // logged at level 0, other failures at -1.
    if (unlinkat(nFolder, strAside.c_str(), AT_REMOVEDIR) != 0)
        LOG(errno == ENOTEMPTY ? 0 : -1, "The private folder [%s] of a removal cannot be removed (errno %d); it is left",
            strAside.c_str(), errno);
}


CZuError CHsmAsideFolder::Make(int nFolder, const std::string& strAside, dev_t dev, auto_handle& aside)
{
    // mkdirat fails when the name exists, so a folder that was already there is not taken over.
    if (mkdirat(nFolder, strAside.c_str(), 0700) != 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "The private folder %s cannot be made", strAside.c_str());
    CZuError error = Open(nFolder, strAside, aside);
    struct stat status;
    // Open answers success with an invalid handle when the name is no folder; straight after
    // mkdirat that is an error.
    if (!error.IsError() && !aside.is_valid())
        error = FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "The private folder [%s] was taken away", strAside.c_str());
    if (!error.IsError() && fstat(aside.get(), &status) != 0)
        error = FXErrorUtil::ErrorErrNo(FXLOC, errno, "The private folder [%s] cannot be examined", strAside.c_str());
    // Neither a rename nor a hard link can cross file systems, so a folder on another one could
    // not take the file.
    if (!error.IsError() && status.st_dev != dev)
        error = FXErrorUtil::ErrorErrNo(FXLOC, EXDEV, "The private folder [%s] is on another file system", strAside.c_str());
    if (error.IsError())
    {
        // Remove compares inodes through the descriptor, so it has to run before reset closes it.
        if (aside.is_valid())
            Remove(nFolder, strAside, aside.get());
        aside.reset();
        return error.Push(FXLOC);
    }
    return CZuError::Success();
}


CZuError CHsmAsideFolder::RemoveChecked(int nFolder, const std::string& strName, const struct stat& checked, const std::string& strPath)
{
    const std::string strAside = NewName();
    auto_handle aside;
    CZuError error = Make(nFolder, strAside, checked.st_dev, aside);
    if (error.IsError())
        return error.Push(FXLOC, "[%s] cannot be removed", strPath.c_str());
    // The move comes before the check: from here on the file is reached through the private
    // folder's descriptor, so a new file at strName in nFolder is not the one checked and
    // unlinked.
    const int nMoved = RenameNoReplace(nFolder, strName, aside.get(), strAside, strPath);
    if (nMoved != 0)
    {
        Remove(nFolder, strAside, aside.get());
        if (nMoved == ENOENT)
            return CZuError::Success();
        return FXErrorUtil::ErrorErrNo(FXLOC, nMoved, "[%s] cannot be moved into the private folder [%s]", strPath.c_str(),
                                       strAside.c_str());
    }
    struct stat moved;
    // If fstatat fails, the && chain stops before moved is read. The change time is not compared;
    // a rename or link can alter it.
    const bool bChecked = fstatat(aside.get(), strAside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && moved.st_dev == checked.st_dev &&
                          moved.st_ino == checked.st_ino && moved.st_size == checked.st_size &&
                          moved.st_mtim.tv_sec == checked.st_mtim.tv_sec && moved.st_mtim.tv_nsec == checked.st_mtim.tv_nsec;
    if (bChecked && unlinkat(aside.get(), strAside.c_str(), 0) == 0)
    {
        Remove(nFolder, strAside, aside.get());
        return CZuError::Success();
    }
    // Built before PutBack, whose own calls could overwrite the errno that unlinkat left.
    error = bChecked ? FXErrorUtil::ErrorErrNo(FXLOC, errno, "[%s] cannot be removed", strPath.c_str())
                     : FXErrorUtil::ErrorErrNo(FXLOC, ESTALE, "[%s] is not removed: another file took its name after it was checked",
                                               strPath.c_str());
    CZuError back = PutBack(aside.get(), strAside, nFolder, strName, strPath);
    // LeaveInFolder answers an error even when its move works, so the text saying where the file
    // now lies is added to error.
    if (back.IsError())
        back = LeaveInFolder(aside.get(), strAside, nFolder, strPath);
    if (back.IsError())
        error.Push(FXLOC, "%s", back.AsString(eErrorOutputText).c_str());
    // Comes last, because the folder can go only once the file has left it.
    Remove(nFolder, strAside, aside.get());
    return error;
}
