/*
 * Collects a reason to keep the file in strWhy; an empty reason at the end means the job may go
 * on. The tests run from cheap to costly, each only if the one before found nothing, and just the
 * last one opens the parent folder.
 */
#include "Scan/Brindle/CLinkReachedRemoval.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Base/CNoLinkPath.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ScanEngine/CItem.h"
#include "Platform/ScanEngine/CLinkChain.h"
#include "Platform/ScanEngine/CLinkOwnerAccess.h"

CZuError CLinkReachedRemoval::MayActOn(const CItem& item)
{
    CLinkChain chain;
    if (!CLinkChain::ReadFrom(item.GetWorkUnitBag(), chain) || !chain.IsBound())
        return CZuError::Success();
    const std::string& strPath = item.GetLocalFullyQualifiedItemName();
    std::string strWhy;
    // This has to come first, since the owner test below reads the status. A file of unknown owner
    // is refused.
    if (!item.HasStatData())
        strWhy = "the scan read no status of it";
    else if (item.GetStatData().st_uid != chain.owner)
        strWhy = "it is the file of uid " + std::to_string(item.GetStatData().st_uid);
    else
    {
        auto_handle folder;
        std::string strName;
        struct stat folderStatus;
        const CZuError opened = CNoLinkPath::OpenParentFolder(strPath, folder, strName);
        // A folder that cannot be opened counts as EACCES whatever the cause, so the file is kept.
        int err = opened.IsError() ? EACCES : 0;
        if (err == 0 && fstat(folder.get(), &folderStatus) != 0)
            err = errno;
        // The descriptor and the status both come from the one opened folder, so they describe the
        // same folder even if its path changes meanwhile.
        if (err == 0)
            err = CLinkOwnerAccess::MayRemove(chain.owner, folder.get(), folderStatus, item.GetStatData());
        if (err != 0)
            strWhy = "uid " + std::to_string(chain.owner) + " could not remove it (" + std::strerror(err) + ")";
    }
    if (strWhy.empty())
        return CZuError::Success();
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kAccessDenied,
                                   "[%s] is reached through symbolic link %s of uid %u, and %s: a link root did not make "
                                   "lends the job no reach its owner lacks; the file is kept",
                                   strPath.c_str(), chain.strLink.c_str(), unsigned(chain.owner), strWhy.c_str());
}
