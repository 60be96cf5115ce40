/*
 * Walks an absolute path from "/" with one openat per component, each relative to the descriptor
 * of the folder before it, and hands back the last folder's descriptor with the file's name. The
 * optional check sees a folder before anything is looked up in it. The file itself is neither
 * opened nor tested for existence; that is left to the caller, relative to the folder.
 */
#include "Base/CNoLinkPath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

// On every error return folder is reset and strName is empty, so a caller cannot go on with a
// half-walked path. For "/var/lib/x" check gets "/", "/var" and "/var/lib", and strName becomes
// "x".
CZuError CNoLinkPath::OpenParentFolder(const std::string& strPath, auto_handle& folder, std::string& strName,
                                       const FolderCheck& check)
{
    folder.reset();
    strName.clear();
    if (strPath.size() < 2 || strPath[0] != '/')
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] is no absolute path of a file", strPath.c_str());
    folder.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.is_valid())
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "open(/) failed");
    std::string strWay = "/";
    size_t nStart = 1;
    for (;;)
    {
        // An empty or "." component comes back here with the same folder, so check may see one
        // folder more than once.
        if (check)
        {
            CZuError error = check(folder.get(), strWay);
            if (error.IsError())
            {
                folder.reset();
                return error;
            }
        }
        const size_t nSlash = strPath.find('/', nStart);
        if (nSlash == std::string::npos)
            break;
        const std::string strComponent = strPath.substr(nStart, nSlash - nStart);
        nStart = nSlash + 1;
        if (strComponent.empty() || strComponent == ".")
            continue;
        if (strComponent == "..")
        {
            folder.reset();
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] holds \"..\"", strPath.c_str());
        }
        auto_handle next(openat(folder.get(), strComponent.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.is_valid())
        {
            // Kept because the fstatat below may overwrite errno.
            const int err = errno;
            // A link (or a file) in a folder's place is said for what it is.
            struct stat entry;
            // O_DIRECTORY with O_NOFOLLOW can fail alike for a link and for a plain file, so the
            // entry's own type decides which message fits.
            const bool bEntry = (err == ENOTDIR || err == ELOOP) &&
                                fstatat(folder.get(), strComponent.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
            folder.reset();
            if (bEntry && S_ISLNK(entry.st_mode))
                return FXErrorUtil::ErrorErrNo(FXLOC, ELOOP, "Folder [%s] of [%s] is a symbolic link; it is not followed",
                                               strComponent.c_str(), strPath.c_str());
            const std::string strItem = strWay + (strWay.size() > 1 ? "/" : "") + strComponent;
            if (bEntry && !S_ISDIR(entry.st_mode))
                return FXErrorUtil::ErrorErrNo(FXLOC, ENOTDIR, "[%s] on the way to [%s] is not a folder", strComponent.c_str(),
                                               strPath.c_str())
                    .Advise(EAdvice::eItemRead, {strItem});
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Folder [%s] of [%s] cannot be opened without following a link",
                                           strComponent.c_str(), strPath.c_str())
                .Advise(EAdvice::eItemRead, {strItem});
        }
        folder.reset(next.release());
        strWay += (strWay.size() > 1 ? "/" : "") + strComponent;
    }
    // What follows the last slash: "/a/b/" opens both folders and then fails here with an empty
    // name.
    strName = strPath.substr(nStart);
    if (strName.empty() || strName == "." || strName == "..")
    {
        folder.reset();
        strName.clear();
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "[%s] names no file", strPath.c_str());
    }
    return CZuError::Success();
}
