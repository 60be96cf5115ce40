/*
 * Lists one folder through a directory stream, reporting each entry with its name, full path and
 * kind. Open must succeed before GetNextItem, which is then called until it answers kNoMoreFiles.
 * That end is an error value too, so callers have to tell it from a real failure.
 */
#include "Base/CSimpleFolderIterator.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"

CSimpleFolderIterator::CSimpleFolderIterator() : m_dir(nullptr) {}

CSimpleFolderIterator::~CSimpleFolderIterator()
{
    if (m_dir)
        ::closedir(m_dir);
}

CZuError CSimpleFolderIterator::Open(const std::string& folder, const char*)
{
    if (m_dir)
        ::closedir(m_dir);
    // Cleared before the new open, so that after a failed Open GetNextItem answers kInvalidHandle
    // instead of using a closed stream.
    m_dir = nullptr;
    m_folder = folder;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot open folder [%s]", folder.c_str()).Advise(EAdvice::eItemRead, {folder + "/"});
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close,
    // with errno saved first because close may change it.
    m_dir = ::fdopendir(fd);
    if (!m_dir)
    {
        const int error = errno;
        ::close(fd);
        return FXErrorUtil::ErrorErrNo(FXLOC, error, "Cannot read folder [%s]", folder.c_str()).Advise(EAdvice::eItemRead, {folder + "/"});
    }
    return CZuError::Success();
}

CZuError CSimpleFolderIterator::GetNextItem(CSimpleFolderItem& item)
{
    if (!m_dir)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "Folder iterator not open");
    for (;;)
    {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end;
        // without this reset an old errno would look like a read failure.
        errno = 0;
        struct dirent* entry = ::readdir(m_dir);
        if (!entry)
        {
            if (errno != 0)
                return FXErrorUtil::ErrorErrNo(FXLOC, errno, "Cannot read folder [%s]", m_folder.c_str())
                    .Advise(EAdvice::eItemRead, {m_folder + "/"});
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNoMoreFiles);
        }
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st;
        // Looked up relative to the open folder, so the answer holds even if the folder's path is
        // renamed meanwhile. The item is filled only after this succeeds.
        if (::fstatat(::dirfd(m_dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone meanwhile
        item.m_name = entry->d_name;
        item.m_fullPath = m_folder;
        FXPath::Append(item.m_fullPath, item.m_name, 0);
        if (S_ISREG(st.st_mode))
            item.m_kind = CSimpleFolderItem::eFile;
        else if (S_ISDIR(st.st_mode))
            item.m_kind = CSimpleFolderItem::eFolder;
        else if (S_ISLNK(st.st_mode))
            item.m_kind = CSimpleFolderItem::eLink;
        else
            item.m_kind = CSimpleFolderItem::eOther;
        return CZuError::Success();
    }
}
