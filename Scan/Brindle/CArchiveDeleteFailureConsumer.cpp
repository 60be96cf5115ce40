/*
 * Sorts the items a scan could not read into those to leave out and those to record.
 * IsSkipFailedItem runs its tests in turn and the first match ends it with true; an item that
 * matches none stays a failure. The static tests work on the item's error code and listing data,
 * and IsOwnRemoval also looks into the entries held by the shared guard.
 */
#include "Scan/Brindle/CArchiveDeleteFailureConsumer.h"

#include <sys/stat.h>

#include <cerrno>

#include "Base/CLogWriter.h"
#include "Platform/ScanEngine/CItem.h"
#include "Scan/Unix/CUnixUserCentricClientScanFailureConsumer.h"

CArchiveDeleteFailureConsumer::CArchiveDeleteFailureConsumer(std::shared_ptr<CFileNameFactory> ptrFileNameFactory,
                                                             std::shared_ptr<ContentMapperAPI> ptrContentMapper,
                                                             CArchiveDeleteGuardPtr ptrGuard, bool bUserCentric)
    : CFileSystemScanFailureConsumer(ptrFileNameFactory, ptrContentMapper), m_ptrGuard(ptrGuard), m_bUserCentric(bUserCentric)
{
}

bool CArchiveDeleteFailureConsumer::IsOwnRemoval(const CItem& item, const CArchiveOwnEntries& own)
{
    // An item with listed file id 0 has no identity to look up, so it never counts as an own
    // removal.
    return item.GetErrorCode() == ENOENT && item.GetListedFileId() != 0 &&
           own.IsOwn(dev_t(item.GetListedDeviceId()), ino_t(item.GetParentFileId()), ino_t(item.GetListedFileId()));
}

bool CArchiveDeleteFailureConsumer::IsGoneFile(const CItem& item)
{
    return item.GetErrorCode() == ENOENT && item.GetListedFileId() != 0 && !item.HasStatData() &&
           S_ISREG(item.GetAttributes());
}

bool CArchiveDeleteFailureConsumer::IsSkipFailedItem(const CItemPtr& ptrItem)
{
    if (!ptrItem)
        return false;
    if (m_bUserCentric && CUnixUserCentricClientScanFailureConsumer::IsDeniedFolder(ptrItem))
        return true;
    // Tested before IsGoneFile because a regular file can pass both, and this message names the
    // job as the cause.
    if (m_ptrGuard && IsOwnRemoval(*ptrItem, m_ptrGuard->OwnEntries()))
    {
        LOG(3, "[%s] was removed by this job while the scan read it through another path; no failure",
            ptrItem->GetSourceFullyQualifiedItemName().c_str());
        return true;
    }
    if (IsGoneFile(*ptrItem))
    {
        LOG(2, "[%s] was listed and is gone: nothing to delete; no failure", ptrItem->GetSourceFullyQualifiedItemName().c_str());
        return true;
    }
    return false;
}
