#pragma once
#include <functional>
#include <string>

#include "Base/CZuError.h"
#include "Base/auto_handle.h"

// The folder that holds a file, reached from "/" one component at a time without following a
// symbolic link anywhere on the way. Root acts on files in folders that users can change: a user
// who swaps a folder of the path for a link (to a folder only root may enter) must not lead root to
// another file of the same name. Whoever opens the file then opens it relative to this folder
// (O_NOFOLLOW), so that no component of the path is taken from a link.
class CNoLinkPath
{
public:
    // Called with each folder on the way ("/" first, the file's own folder last) and the path that
    // reached it; an error it answers ends the walk with that error.
    typedef std::function<CZuError(int folder, const std::string& way)> FolderCheck;

    // Opens the folder of the file at strPath (absolute; "." and empty components are passed over,
    // ".." is refused) with O_PATH, so that passing through a folder takes search permission only,
    // as a path lookup does; strName receives the file's name (never empty, "." or ".."). A folder
    // on the way that is a link is errno ELOOP ("is a symbolic link; it is not followed"), one that
    // is no folder errno ENOTDIR ("is not a folder"); a path that is not absolute or names no file is Win32 87.
    static CZuError OpenParentFolder(const std::string& strPath, auto_handle& folder, std::string& strName,
                                     const FolderCheck& check = FolderCheck());
};
