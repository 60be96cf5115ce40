/*
 * Records what a true-up comparison found, so that the job backs up changed items and the index
 * drops deleted ones. Prepare comes first: it fetches the deleted-items file and the post-process
 * consumer that the item methods write to. New and updated items share one path, which looks the
 * item up on disk again and hands it to the consumer; deletions go straight to the deleted-items
 * file as text lines. The job callback supplies the collaborators on both paths.
 */
#include "Scan/Unix/CUnixTrueUpDifferenceCallback.h"

#include <cerrno>
#include <sys/stat.h>

#include "Base/CAutoTimeCounter.h"
#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CPathEnumerator.h"
#include "Platform/ScanEngine/CScanPerformanceCounter.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/IPostProcessConsumerInterface.h"
#include "Scan/SXScannerConfigurationBagId.h"

using namespace SXScannerConfigurationBagId;

CUnixTrueUpDifferenceCallback::CUnixTrueUpDifferenceCallback(bool /*bFlag*/,
                                                             std::shared_ptr<CScanJobCallback> ptrScanJobCallback)
    : m_ptrScanJobCallback(ptrScanJobCallback), m_llNewFolderCount(0), m_llNewFileCount(0)
{
}

CUnixTrueUpDifferenceCallback::~CUnixTrueUpDifferenceCallback()
{
    // The consumer was prepared with the job callback, so it is let go while this object still
    // holds the callback.
    m_ptrPostProcessConsumer.reset();
    m_ptrDeletedItems.reset();
    m_ptrScanJobCallback.reset();
}

// The caller must stop when this fails: the item methods test only that their pointers are set,
// and the consumer's pointer is already set when its own Prepare returns an error.
CZuError CUnixTrueUpDifferenceCallback::Prepare()
{
    if (!m_ptrScanJobCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Can't get ScanJobCallback");
    CZuError error = m_ptrScanJobCallback->GetDeletedItemsCollectFile(m_ptrDeletedItems);
    if (error.IsError())
        return error.Push(FXLOC);
    // Without the deleted-items file no deletion could be recorded: the index would keep them.
    if (!m_ptrDeletedItems)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No deleted items collect file for TrueUp");
    m_ptrPostProcessConsumer = m_ptrScanJobCallback->GetPostProcessConsumerInterface();
    if (!m_ptrPostProcessConsumer)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    error = m_ptrPostProcessConsumer->Prepare(m_ptrScanJobCallback);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Success does not mean that the item was written: one that has vanished or is a socket is skipped
// with success and left out of the counters.
CZuError CUnixTrueUpDifferenceCallback::OnNewItem(const CTrueUpDifferenceItemPtr& ptrItem)
{
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No TrueUp item");
    if (!m_ptrPostProcessConsumer)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "TrueUp collect consumer is not prepared");
    CBagPtr ptrBag = MakeNoThrow<CBag>();
    if (!ptrBag)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    const std::string& strSource = ptrItem->GetSourcePath();
    // The source path is the item's name in the collect file and the messages, while the local
    // path is where it is looked up. Without a mapper, or when the translation fails, the two are
    // the same.
    std::string strLocal = strSource;
    ContentMapperAPIPtr ptrMapper = m_ptrScanJobCallback->GetContentMapper();
    if (ptrMapper)
    {
        std::string strMapped;
        if (ptrMapper->TranslatePath(strSource, strMapped))
            strLocal = strMapped;
        LOG(5, "Source [%s] => Local [%s]", strSource.c_str(), strLocal.c_str());
    }
    std::shared_ptr<CPathEnumerator> ptrEnumerator = m_ptrScanJobCallback->GetPathEnumertor();
    if (!ptrEnumerator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CItemPtr ptrScanItem;
    CZuError error = ptrEnumerator->GetItemByPath(ptrBag, strLocal, strSource, ptrScanItem);
    // This test must stay ahead of the general error test below, which would turn a vanished file
    // into a failure of the comparison.
    if (FXErrorUtil::IsErrNo(error, ENOENT) || FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        // Gone since the scan: nothing to back up, and the next comparison no longer sees it.
        LOG(3, "Skipping TrueUp item [%s], it does not exist any more", strSource.c_str());
        return CZuError::Success();
    }
    // A look-up that reports success but gives no item is a failure too; it gets an error of its
    // own, since there is none to pass on.
    if (error.IsError() || !ptrScanItem)
        return (error.IsError() ? error : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kObjectNotFound))
            .Push(FXLOC, "TrueUp failed to find [%s]", strSource.c_str());
    // The type is compared whole under the mask, not tested bit by bit: S_IFSOCK (0140000)
    // contains the bits of both S_IFREG (0100000) and S_IFDIR (0040000), so a plain bit test would
    // also match files and folders.
    if ((ptrScanItem->GetAttributes() & S_IFMT) == S_IFSOCK)
    {
        LOG(5, "Skipping socket file [%s]", strSource.c_str());
        return CZuError::Success();
    }
    // The size comes from the comparison's item, not from the fresh look-up; a folder brings no
    // data of its own.
    const uint64_t ullSize = ptrItem->IsDirectory() ? 0 : ptrItem->GetSize();
    // Both marks go into the scanned item's own bag, and before Process, because the consumer
    // receives the item and not the comparison's ACL-only flag.
    if (ptrItem->IsACLOnly())
    {
        CBagPtr ptrItemBag = ptrScanItem->GetItemBag();
        idItemACLOnly.Write(*ptrItemBag, true);
        idItemExtentQualifiedFile.Write(*ptrItemBag, true);
    }
    error = m_ptrPostProcessConsumer->Process(strSource, ullSize, ptrScanItem, ptrItem->GetCollectField());
    if (error.IsError())
        return error.Push(FXLOC, "TrueUp failed to process [%s]", strSource.c_str());
    LOG(5, "TrueUp wrote file [%s] to collect file, CollectField=[%d]", strSource.c_str(), ptrItem->GetCollectField());
    // Counted only after Process succeeded. Updated items arrive here through OnUpdatedItem, so
    // both counters include them as well as the new ones.
    if (ptrItem->IsDirectory())
        ++m_llNewFolderCount;
    else
        ++m_llNewFileCount;
    return CZuError::Success();
}

// An updated item is backed up again as a whole entry, exactly like a new one, including the
// skips.
CZuError CUnixTrueUpDifferenceCallback::OnUpdatedItem(const CTrueUpDifferenceItemPtr& ptrItem)
{
    CZuError error = OnNewItem(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CUnixTrueUpDifferenceCallback::OnDeletedItem(const CTrueUpDifferenceItemPtr& ptrItem)
{
    std::shared_ptr<CScanPerformanceCounter> ptrCounters = CScanPerformanceCounter::GetInstance();
    CAutoTimeCounter timer(ptrCounters ? ptrCounters->GetCounter(CScanPerformanceCounter::eTrueUpDeletedItems) : nullptr);
    if (!ptrItem)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "No TrueUp item");
    if (!m_ptrDeletedItems)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No deleted items collect file for TrueUp");
    // Only the path is escaped; the three-character mark is put in front afterwards and stays as
    // it is.
    const std::string strEncoded = escapeFileName(ptrItem->GetSourcePath());
    const std::string strLine = (ptrItem->IsDirectory() ? "??D" : "??d") + strEncoded;
    LOG(5, "TrueUp is deleting entry [%s], writing entry to [%s]", strLine.c_str(),
        m_ptrDeletedItems->GetFileName().c_str());
    // The size is 0 because a deletion adds no data to back up.
    CZuError error = m_ptrDeletedItems->RawWriteItem(strLine, 0);
    if (error.IsError())
    {
        LOG(-1, "Error while writing [%s], error=%s", strEncoded.c_str(), error.AsString().c_str());
        return error.Push(FXLOC, "TrueUp failed to record the deletion of [%s]", ptrItem->GetSourcePath().c_str());
    }
    return CZuError::Success();
}
