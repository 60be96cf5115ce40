/*
 * Builds items from file-system status, either for one path or for the entries of a folder in
 * turn. GetItemByPath works on its arguments and locals alone, while a listing lives in m_pDir and
 * m_strFolder, both guarded by m_lock. FindFirst gets the folder's own item, opens the listing and
 * returns the first entry through NextEntry, which FindNext calls for the rest. The listing closes
 * itself at its end or on a read error; FindClose and the destructor end it earlier.
 */
#include "Platform/ScanEngine/CBasicPathEnumerator.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/auto_handle.h"
#include "Platform/ScanEngine/CFindFirstItem.h"
#include "Platform/ScanEngine/CLinkRulePath.h"
#include "Platform/ScanEngine/LinuxDirent64.h"

CBasicPathEnumerator::CBasicPathEnumerator() : m_pDir(nullptr) {}

CBasicPathEnumerator::~CBasicPathEnumerator()
{
    FindClose();
}

CZuError CBasicPathEnumerator::GetItemByPath(const std::string& strLocalPath, const std::string& strSourcePath,
                                             CItemPtr& ptrItem)
{
    CZuError error = GetItemByPath(CBagPtr(), strLocalPath, strSourcePath, ptrItem);
    return error.IsError() ? error.Push(FXLOC) : error;
}

CZuError CBasicPathEnumerator::GetItemByPath(const CBagPtr& ptrWorkUnitBag, const std::string& strLocalPath,
                                             const std::string& strSourcePath, CItemPtr& ptrItem)
{
    ptrItem.reset();
    if (strLocalPath.empty())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Empty path");
    std::string local = strLocalPath;
    // Trailing slashes go, but a lone root stays: "/a//" becomes "/a" and "//" becomes "/".
    while (local.size() > 1 && local.back() == '/')
        local.pop_back();
    std::string source = strSourcePath;
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    struct stat status;
    if (lstat(local.c_str(), &status) != 0)
    {
        int err = errno;
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "lstat failed for [%s]", local.c_str());
    }
    // As the walk reads a root: through the folders on the way, taking no link there that the
    // owner rule refuses (the lstat above only spares a path that is not there the walk).
    if (local[0] == '/')
    {
        // This second status overwrites the one from lstat and is read relative to the opened
        // parent folder, so the item describes what the checked way leads to. A relative path
        // keeps the lstat result.
        auto_handle folder;
        std::string name;
        CLinkOwnerRule::SRefusal refusal;
        int err = CLinkRulePath::OpenParentFolder(local, folder, name, refusal);
        if (err == 0 && fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            err = errno;
        // The refusal is tested before the plain error so that the message can say which rule
        // stopped the read.
        if (!refusal.strLink.empty())
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "[%s] is not read: %s", local.c_str(), refusal.Text().c_str());
        if (err != 0)
            return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot read the status of [%s]", local.c_str());
    }
    ptrItem = std::make_shared<CFindFirstItem>(ptrWorkUnitBag, local, source, status);
    return CZuError::Success();
}

CZuError CBasicPathEnumerator::FindFirst(const std::string& strFolder, CItemPtr& ptrFolderItem, CItemPtr& ptrEntry)
{
    ptrEntry.reset();
    CZuError error = GetItemByPath(strFolder, std::string(), ptrFolderItem);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrFolderItem->IsFolder())
        return FXErrorUtil::ErrorErrNo(FXLOC, ENOTDIR, "Not a folder [%s]", strFolder.c_str());
    std::lock_guard<std::mutex> guard(m_lock);
    // A new listing replaces one still open. If opening then fails, m_pDir is null and FindNext
    // reports no more files.
    if (m_pDir)
        closedir(m_pDir);
    m_strFolder = ptrFolderItem->GetLocalFullyQualifiedItemName();
    // O_NOFOLLOW makes the open fail if the folder's last name has become a link since its status
    // was read.
    int fd = open(m_strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    m_pDir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!m_pDir)
    {
        // errno is saved before close can change it. The descriptor is closed here only because
        // fdopendir failed; after success it belongs to m_pDir and closedir releases it.
        int err = errno;
        if (fd >= 0)
            close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot open folder [%s]", m_strFolder.c_str());
    }
    // For an empty folder this is already the "no more files" error, with ptrFolderItem set and
    // ptrEntry null.
    return NextEntry(ptrEntry);
}

CZuError CBasicPathEnumerator::FindNext(CItemPtr& ptrEntry)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return NextEntry(ptrEntry);
}

// The caller must hold m_lock; it cannot be taken again here because std::mutex is not recursive.
CZuError CBasicPathEnumerator::NextEntry(CItemPtr& ptrEntry)
{
    ptrEntry.reset();
    if (!m_pDir)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNoMoreFiles, "No folder listing open");
    for (;;)
    {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        struct dirent* entry = readdir(m_pDir);
        if (!entry)
        {
            int err = errno;
            closedir(m_pDir);
            m_pDir = nullptr;
            if (err)
                return FXErrorUtil::ErrorErrNo(FXLOC, err, "Cannot list folder [%s]", m_strFolder.c_str());
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNoMoreFiles, "No more entries");
        }
        const char* name = entry->d_name;
        if (IsSelfOrParent(name))
            continue;
        std::string path = m_strFolder;
        // The root already ends in a slash: "etc" below it becomes "/etc", not "//etc".
        if (path != "/")
            path.push_back('/');
        path.append(name);
        struct stat status;
        if (fstatat(dirfd(m_pDir), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        {
            int err = errno;
            std::shared_ptr<CFindFirstItem> ptrItem = std::make_shared<CFindFirstItem>();
            // The last argument is the offset of the name in the path: for "/a/b.txt" it is 8 - 5
            // = 3. Success is returned so that one unreadable entry does not end the listing.
            ptrItem->Reuse(CBagPtr(), path, std::string_view(), path.size() - strlen(name));
            ptrItem->SetErrorCode(err);
            ptrEntry = ptrItem;
            return CZuError::Success();
        }
        ptrEntry = std::make_shared<CFindFirstItem>(CBagPtr(), path, path, status);
        return CZuError::Success();
    }
}

void CBasicPathEnumerator::FindClose()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_pDir)
        closedir(m_pDir);
    // Clearing the pointer lets FindClose run again, as the destructor does, without closing the
    // same listing twice.
    m_pDir = nullptr;
}
