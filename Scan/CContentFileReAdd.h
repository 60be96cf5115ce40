#pragma once
#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CZuError.h"
#include "Platform/ScanEngine/CItem.h"

class CScanJobCallback;
class COutputHandler;
class CUserReadCheck;

// The steps that the processors of listed items (commit files, failed files) share when they
// put an item found on disk again into this job's backup. Used on the job's thread only.
class CContentFileReAdd
{
public:
    // The marker of an ACL-only entry, in front of its path.
    static const char kContainerACLMarker[];
    // Cuts the line break; false for a line to be skipped (starting with a tab, or empty).
    static bool IsEntryLine(std::string& line);
    // The job's bag, from the callback's scanner options (error when there are none).
    static CZuError GetJobBag(CScanJobCallback& callback, CBagPtr& ptrBag);
    // "SC:FSIScanEngine" true and "SC::FileServerTrueUp" false.
    static bool IsFileServerIncremental(const CBagPtr& ptrBag);
    // The local path of a source path through the callback's content mapper (the path itself
    // without a mapper or a mapping).
    static std::string LocalPathOf(CScanJobCallback& callback, const std::string& strSourcePath);
    // The item of the path from the callback's path enumerator: the lookup's status.
    static CZuError LookUp(CScanJobCallback& callback, const std::string& strLocalPath,
                           const std::string& strSourcePath, CItemPtr& ptrItem);
    // No item, or the lookup said the path is not there (errno 2, Win32 1168).
    static bool IsMissing(const CItemPtr& ptrItem, const CZuError& status);
    // Asks the dir change: true when the item is to be re-added (this job's dir change holds it and
    // it is not in a collect file yet). In a file-server incremental scan an item outside the dir
    // change counts as in it. The collect-file id and ACL-only flag of its record are given back.
    static bool NeedsReAdd(const CItemPtr& ptrItem, bool bFileServerIncremental, int& nCollectId, int& nACLOnly);
    // In an impersonated scan, whether its user may read the item (a regular file; checked as the
    // user, also inside the root scope of the cleanup). A file the user may not read never goes
    // into the user's backup again; it is logged. Always true when the scan is not impersonated.
    static bool UserMayRead(const CUserReadCheck& userRead, const CItem& item);
    // The output handler of the path's volume, looked up again unless the item comes from the same
    // collect file as the previous one; the handler of "/" when the volume has none. pbAcquired
    // (when given) tells whether a handler was looked up.
    static CZuError AcquireHandler(CScanJobCallback& callback, const std::string& strPath, int nCollectId,
                                   int nPreviousCollectId, std::shared_ptr<COutputHandler>& ptrHandler,
                                   bool* pbAcquired = nullptr);
    // Hands an item that needs re-adding to the output handler of its volume: an ACL-only entry
    // whose record carries the ACL-only flag is left out; otherwise an ACL-only item is marked
    // "ItemACLOnlyCommitOrFailed". The item is marked new in the image. bLogAcquired logs each
    // handler look-up.
    static CZuError HandOn(CScanJobCallback& callback, const CItemPtr& ptrItem, const std::string& strPath,
                           bool bACLOnlyEntry, int nACLOnly, int nCollectId, int& nPreviousCollectId,
                           std::shared_ptr<COutputHandler>& ptrHandler, bool bLogAcquired);
};
