/*
 * Decides whether a listed item found on disk must go into the backup again, and delivers it if
 * so. The helpers cover the stages in turn: filter the list line, map its path, look the item up,
 * ask the dir change, check the user's read access, and hand the item to an output handler. They
 * keep no state of their own; the caller carries the collect-file id and handler from one item to
 * the next.
 */
#include "Scan/CContentFileReAdd.h"

#include <cerrno>

#include "Base/CFileLineReader.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/COutputHandler.h"
#include "Platform/ScanEngine/CPathEnumerator.h"
#include "Platform/ScanEngine/CUserReadCheck.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/CScannerOptions.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

const char CContentFileReAdd::kContainerACLMarker[] = "%CONTAINERACL%";

bool CContentFileReAdd::IsEntryLine(std::string& line)
{
    // Tested before the cut, so a line starting with a tab is returned unmodified. A line holding
    // only its break becomes empty and is skipped below.
    if (!line.empty() && line[0] == '\t')
        return false;
    CFileLineReader::CutLineBreak(line);
    return !line.empty();
}

CZuError CContentFileReAdd::GetJobBag(CScanJobCallback& callback, CBagPtr& ptrBag)
{
    std::shared_ptr<CScannerOptions> ptrOptions;
    CZuError error = callback.GetScannerOptionsInstance(ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Bag is not initialized by ScannerOptions");
    return CZuError::Success();
}

bool CContentFileReAdd::IsFileServerIncremental(const CBagPtr& ptrBag)
{
    // A value missing from the bag stays false, so no bag or no scan-engine value answers false,
    // while a missing true-up value does not prevent true.
    bool bScanEngine = false, bTrueUp = false;
    if (ptrBag)
    {
        SXScannerConfigurationBagId::idFSIScanEngine.TryRead(*ptrBag, bScanEngine);
        SXScannerConfigurationBagId::idFileServerTrueUp.TryRead(*ptrBag, bTrueUp);
    }
    return bScanEngine && !bTrueUp;
}

std::string CContentFileReAdd::LocalPathOf(CScanJobCallback& callback, const std::string& strSourcePath)
{
    // Starts as the source path, so there is a usable answer when no mapper exists.
    std::string strLocal = strSourcePath;
    ContentMapperAPIPtr ptrMapper = callback.GetContentMapper();
    if (ptrMapper)
    {
        ptrMapper->TranslatePath(strSourcePath, strLocal);
        LOG(5, "Source Path [%s] => Local Path [%s]", strSourcePath.c_str(), strLocal.c_str());
    }
    return strLocal;
}

CZuError CContentFileReAdd::LookUp(CScanJobCallback& callback, const std::string& strLocalPath,
                                   const std::string& strSourcePath, CItemPtr& ptrItem)
{
    ptrItem.reset();
    std::shared_ptr<CPathEnumerator> ptrEnumerator = callback.GetPathEnumertor();
    if (!ptrEnumerator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidHandle, "No path enumerator");
    return ptrEnumerator->GetItemByPath(strLocalPath, strSourcePath, ptrItem);
}

bool CContentFileReAdd::IsMissing(const CItemPtr& ptrItem, const CZuError& status)
{
    // A null item counts as missing whatever the status says. With an item present, only the two
    // not-found codes do; other errors are left for the caller to handle.
    return !ptrItem || FXErrorUtil::IsErrNo(status, ENOENT) || FXErrorUtil::IsWin32(status, FXWin32::kNotFound);
}

// An error status from the dir change means the item is not in a collect file yet, so here it is
// the condition for adding and is not passed on. Example: an error for an item outside the dir
// change gives false in an ordinary scan, but true in a file-server incremental one.
bool CContentFileReAdd::NeedsReAdd(const CItemPtr& ptrItem, bool bFileServerIncremental, int& nCollectId,
                                   int& nACLOnly)
{
    bool bInDirChange = true;
    nCollectId = 0;
    nACLOnly = 0;
    const CZuError status = IncrementalDirChange::CheckIfAddedToCollect(ptrItem, bInDirChange, nCollectId, &nACLOnly);
    if (!bInDirChange && bFileServerIncremental)
    {
        LOG(7, "FileServer Incremental Scan in progress. Hence marking item [%s] as present in Dirchange.",
            ptrItem->GetSourceFullyQualifiedItemName().c_str());
        bInDirChange = true;
    }
    return status.IsError() && bInDirChange;
}

bool CContentFileReAdd::UserMayRead(const CUserReadCheck& userRead, const CItem& item)
{
    // Folders and other items that are not regular files pass without a check.
    if (!userRead.IsActive() || !item.IsRegularFile())
        return true;
    const std::string& strLocal = item.GetLocalFullyQualifiedItemName();
    const int refused = userRead.CheckPath(strLocal);
    if (refused == 0)
        return true;
    LOG(0, "[%s] is not added again: %s (errno %d)", item.GetSourceFullyQualifiedItemName().c_str(),
        userRead.RefusalText().c_str(), refused);
    return false;
}

CZuError CContentFileReAdd::AcquireHandler(CScanJobCallback& callback, const std::string& strPath, int nCollectId,
                                           int nPreviousCollectId, std::shared_ptr<COutputHandler>& ptrHandler,
                                           bool* pbAcquired)
{
    if (pbAcquired)
        *pbAcquired = false;
    // Id 0 never allows reuse. For ids 5, 5, 7, 0, 0 the handler is looked up for the first,
    // third, fourth and fifth item and reused only for the second.
    if (nCollectId != 0 && nCollectId == nPreviousCollectId && ptrHandler)
        return CZuError::Success();
    // Set before the lookup, so it stays true even when the lookup then fails.
    if (pbAcquired)
        *pbAcquired = true;
    // Dropped first so that a failed lookup cannot leave the previous volume's handler behind; a
    // null handler also forces a new lookup next time.
    ptrHandler.reset();
    CZuError error = callback.GetOutputHandler(strPath, ptrHandler);
    if (error.IsError())
        return error.Push(FXLOC, "GetOutputHandler failed");
    if (!ptrHandler)
    {
        LOG(0, "Output handler is unconfigured for volume '%s'", strPath.c_str());
        error = callback.GetOutputHandler("/", ptrHandler);
        if (error.IsError())
            return error.Push(FXLOC, "GetOutputHandler failed");
        if (!ptrHandler)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidData, "Output handler is unconfigured for volume '/'");
    }
    return CZuError::Success();
}

// The caller passes the same nPreviousCollectId and ptrHandler for successive items, since
// together they decide whether AcquireHandler may reuse the handler. The item needs a usable bag
// when it is an ACL-only entry.
CZuError CContentFileReAdd::HandOn(CScanJobCallback& callback, const CItemPtr& ptrItem, const std::string& strPath,
                                   bool bACLOnlyEntry, int nACLOnly, int nCollectId, int& nPreviousCollectId,
                                   std::shared_ptr<COutputHandler>& ptrHandler, bool bLogAcquired)
{
    if (bACLOnlyEntry)
    {
        if (nACLOnly != 0)
        {
            LOG(3, "Ignoring item [%s] which is already in DirChange with ACL flag",
                ptrItem->GetSourceFullyQualifiedItemName().c_str());
            // Returns before the id and handler are touched, so a skipped item does not disturb
            // reuse for the next one.
            return CZuError::Success();
        }
        SXScannerConfigurationBagId::idItemACLOnlyCommitOrFailed.Write(*ptrItem->GetItemBag(), true);
    }
    bool bAcquired = false;
    CZuError error = AcquireHandler(callback, strPath, nCollectId, nPreviousCollectId, ptrHandler, &bAcquired);
    if (error.IsError())
        return error.Push(FXLOC);
    if (bAcquired && bLogAcquired)
        LOG(0, "Output handler acquired for item path [%s]", strPath.c_str());
    // Recorded only once a handler is held, which keeps the id and the handler in step.
    nPreviousCollectId = nCollectId;
    // Marked before OnItem, so the handler already sees the item as new.
    ptrItem->setNewInImage();
    LOG(11, "Adding '%s'", ptrItem->GetFullyQualifiedItemName().c_str());
    error = ptrHandler->OnItem(ptrItem);
    return error.IsError() ? error.Push(FXLOC) : error;
}
