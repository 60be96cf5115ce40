/*
 * Turns the differences between two dir-change images into work for a backup: lines for vanished
 * paths and items for files still to be taken. The comparison drives it through the OnIn...
 * overrides. Deletions go through HoldFullOnly, then DeletedLine, into the deleted-items collect
 * file. New and ACL-only files go through LookUp, which finds the item, and HandOver, which passes
 * it on; both send what they cannot process to ToFailedItems. SetPostProcessConsumer must succeed
 * before the comparison starts, because HandOver treats a missing consumer as a failure of the
 * item in hand.
 */
#include "Scan/CDeletedItemCallback.h"

#include <cerrno>
#include <sys/stat.h>

#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/SXScanMisc.h"
#include "Platform/ContentMapper/ContentMapperAPI.h"
#include "Platform/ScanEngine/CFlatCollectFileWithAncestors.h"
#include "Platform/ScanEngine/CPathEnumerator.h"
#include "Platform/ScanEngine/CollectLineCodec.h"
#include "Scan/CDirChangeItemInfo.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/CPostProcessDirChange.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/IAnalyticsResults.h"
#include "Scan/IPostProcessConsumerInterface.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

namespace
{
// Null both for an empty pointer and for a record of another type, so callers need only one check.
const CDirChangeItemInfo* InfoOf(const FVBasePtr& ptrInfo)
{
    return dynamic_cast<const CDirChangeItemInfo*>(ptrInfo.get());
}

const FVBasePtr& InfoOf(CPathCacheNode& node)
{
    // The function returns a reference, so a node without data needs an empty pointer that
    // outlives the call.
    static const FVBasePtr s_none;
    return node.GetData() ? node.GetData()->m_ptrItemInfo : s_none;
}

// Collect-file number 0 means none was recorded and falls back to file 1; any other number is
// kept, so 0 gives 1 and 3 gives 3.
int CollectIndexOf(const CDirChangeItemInfo& info)
{
    return info.GetCollectFileId() == 0 ? 1 : info.GetCollectFileId();
}
} // namespace

// Both time checks start switched on, and without a callback they stay on. The ACL-only pass
// starts off and is enabled through SetIdentifyACLOnly.
CDeletedItemCallback::CDeletedItemCallback(int64_t llReferenceTime, bool bAnalytics,
                                           std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors,
                                           std::shared_ptr<CIncrFlatCollectFile> ptrDeletedItems, bool bDeduceNew,
                                           bool bDeduceDeleted, std::shared_ptr<CScanJobCallback> ptrCallback,
                                           CPostProcessDirChange* pOwner)
    : m_bIdentifyACLOnly(false),
      m_llReferenceTime(llReferenceTime),
      m_bAnalytics(bAnalytics),
      m_bDeduceNew(bDeduceNew),
      m_bDeduceDeleted(bDeduceDeleted),
      m_bUseCTime(true),
      m_bUseMTime(true),
      m_ptrCallback(ptrCallback),
      m_pOwner(pOwner),
      m_ptrAncestors(ptrAncestors),
      m_ptrDeletedItems(ptrDeletedItems)
{
    if (m_ptrCallback)
    {
        // A missing setting keeps the default, as every reader of these keys does.
        Id::idUseCTime.TryRead(m_ptrCallback->GetScannerConfigurationBag(), m_bUseCTime);
        Id::idUseMTime.TryRead(m_ptrCallback->GetScannerConfigurationBag(), m_bUseMTime);
    }
}

CDeletedItemCallback::~CDeletedItemCallback() {}

CZuError CDeletedItemCallback::SetPostProcessConsumer()
{
    if (!m_ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Can't set PostProcessConsumer.");
    m_ptrPostProcessConsumer = m_ptrCallback->GetPostProcessConsumerInterface();
    if (!m_ptrPostProcessConsumer)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Can't create PostProcessConsumer.");
    CZuError error = m_ptrPostProcessConsumer->Prepare(m_ptrCallback);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Holding needs a job that ignores full-only items, an owner to keep the list, and a record whose
// backup frequency is not 0. If one of these is missing, including a record of another type, the
// answer is false and the caller reports the deletion as usual.
bool CDeletedItemCallback::HoldFullOnly(const std::string& strPath, bool bIsFile, const FVBasePtr& ptrInfo)
{
    if (!m_ptrCallback || !m_ptrCallback->IsIgnoreFullOnlyItems() || !m_pOwner)
        return false;
    const CDirChangeItemInfo* pInfo = InfoOf(ptrInfo);
    if (!pInfo || pInfo->GetBackupFrequency() == 0)
        return false;
    m_pOwner->AddFullOnlyItem(std::make_shared<CFullOnlyDirChangeInfo>(strPath, bIsFile, ptrInfo));
    return true;
}

// The path is escaped before the moniker conversion, and the prefix is added last so that neither
// step alters it.
std::string CDeletedItemCallback::DeletedLine(const char* pszPrefix, const std::string& strPath)
{
    const std::string strEscaped = escapeFileName(strPath);
    LOG(3, "Encode path: %s", strEscaped.c_str());
    return pszPrefix + SXScanMisc::ConvertToUncMoniker(strEscaped);
}

CZuError CDeletedItemCallback::ReportToSearchIndex(const std::string& strPath)
{
    // The analytics interface is reached by a cast from the job callback, so a null callback and
    // one without that interface both end in the error below.
    std::shared_ptr<IAnalyticsResults> ptrAnalytics = std::dynamic_pointer_cast<IAnalyticsResults>(m_ptrCallback);
    if (!ptrAnalytics)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "No analytics callback to report [%s] to", strPath.c_str());
    CZuError error = ptrAnalytics->AddDeletedItemsToSolr(strPath);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// Handles a deleted folder. The line is written first and the search index is told only after that
// succeeds, so a failed write leaves the index untouched.
CZuError CDeletedItemCallback::OnInIndex1(const std::string& strPath, CPathCacheNode& node)
{
    if (!m_bDeduceDeleted || !m_ptrDeletedItems)
        return CZuError::Success();
    // A held folder gets no line of its own here; OnInIndex1RecurseIntoDeletedFolder applies the
    // same frequency test to decide whether its entries are visited.
    if (HoldFullOnly(strPath, false, InfoOf(node)))
        return CZuError::Success();
    const std::string strLine = DeletedLine(m_bAnalytics ? "??d" : "??D", strPath);
    LOG(3, "Deleted Folder: %s", strPath.c_str());
    CZuError error = m_ptrDeletedItems->RawWriteItem(strLine, 0);
    if (error.IsError())
    {
        // The deletion would otherwise never reach the backup: the comparison fails.
        LOG(4, "failed to add deleted item [%s] to collect, error=%s", strPath.c_str(), error.AsString().c_str());
        return error.Push(FXLOC);
    }
    if (m_bAnalytics)
    {
        error = ReportToSearchIndex(strPath);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    return CZuError::Success();
}

CZuError CDeletedItemCallback::OnInIndex1RecurseIntoDeletedFolder(const std::string& /*strPath*/, CPathCacheNode& node,
                                                                  bool& bRecurse)
{
    // Set before the first return, so the caller gets a defined value on the error path too.
    bRecurse = false;
    if (!m_ptrCallback || !m_ptrCallback->IsIgnoreFullOnlyItems())
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
    // A folder with frequency 0, or without a usable record, is not entered: its own deleted line
    // stands for its contents. A full-only folder is entered because HoldFullOnly kept that line
    // back.
    const CDirChangeItemInfo* pInfo = InfoOf(InfoOf(node));
    if (pInfo && pInfo->GetBackupFrequency() != 0)
        bRecurse = true;
    return CZuError::Success();
}

// Handles a deleted file. Unlike the folder overload, it still reports to the search index after a
// failed write and returns the write error afterwards, so one failure does not keep the other
// output from being tried.
CZuError CDeletedItemCallback::OnInIndex1(const std::string& strPath, const std::string& /*str1*/,
                                          const std::string& /*str2*/, FVBasePtr ptrInfo)
{
    if (!m_bDeduceDeleted || !m_ptrDeletedItems)
        return CZuError::Success();
    if (HoldFullOnly(strPath, true, ptrInfo))
        return CZuError::Success();
    const std::string strLine = DeletedLine("??d", strPath);
    LOG(3, "Deleted File: %s", strPath.c_str());
    CZuError written = m_ptrDeletedItems->RawWriteItem(strLine, 0);
    if (written.IsError())
        LOG(4, "failed to add deleted item [%s] to collect error [%s] [%s]", strPath.c_str(), written.AsString().c_str(),
            m_ptrDeletedItems->GetFileName().c_str());
    if (m_bAnalytics)
    {
        CZuError error = ReportToSearchIndex(strPath);
        if (error.IsError())
            return error.Push(FXLOC);
    }
    // A line that could not be written is returned whatever the search index said.
    if (written.IsError())
        return written.Push(FXLOC);
    return CZuError::Success();
}

// New folders are only logged; the files in them arrive one by one through the other overload.
CZuError CDeletedItemCallback::OnInIndex2(const std::string& strPath, CPathCacheNode& /*node*/)
{
    if (m_bDeduceNew)
        LOG(3, "New Folder: %s", strPath.c_str());
    return CZuError::Success();
}

// Success here means the path is on the failed-items list, so the comparison can carry on. An
// error means the path could be recorded nowhere, and callers pass it up to stop the comparison.
CZuError CDeletedItemCallback::ToFailedItems(const std::string& strPath, const std::string& strLocalPath,
                                             std::shared_ptr<CItem> ptrItem, const CZuError& reason)
{
    LOG(-1, "New file [%s] could not be taken into this backup; it goes to the failed items: %s", strPath.c_str(),
        reason.AsString().c_str());
    // LookUp has no item to give when the lookup itself failed, so a minimal one is built from the
    // two paths. It is typed as a regular file because only the file overloads call LookUp.
    if (!ptrItem)
    {
        ptrItem = std::make_shared<CItem>(CBagPtr(), strLocalPath, strPath);
        ptrItem->SetFileType(S_IFREG);
    }
    // An errno is preferred over a Win32 code. A reason that yields 0 is replaced by the general
    // failure code, so a failed item never carries a code that reads as success.
    int32_t nCode = FXErrorUtil::IsErrNo(reason) ? FXErrorUtil::GetErrNo(reason) : int32_t(FXErrorUtil::GetWin32(reason));
    ptrItem->SetErrorCode(nCode != 0 ? nCode : int32_t(FXWin32::kFunctionFailed));
    std::shared_ptr<CItemConsumer> ptrFailures;
    if (m_ptrCallback)
    {
        CZuError error = m_ptrCallback->GetScanFailureConsumer(ptrFailures);
        if (error.IsError())
            return error.Push(FXLOC, "No failed-items list for [%s] (%s)", strPath.c_str(),
                              reason.AsString(eErrorOutputText).c_str());
    }
    // With no list to take the path, the original reason is returned, so the caller learns why the
    // file could not be read or handed over.
    if (!ptrFailures)
        return CZuError(reason).Push(FXLOC, "No failed-items list for [%s]", strPath.c_str());
    CZuError error = ptrFailures->Process(ptrItem);
    if (error.IsError())
        return error.Push(FXLOC, "Cannot put [%s] on the failed items", strPath.c_str());
    return CZuError::Success();
}

// Success with an empty item means there is nothing left for the caller to do: the file is gone or
// already on the failed items. Callers must therefore test the item as well as the error.
CZuError CDeletedItemCallback::LookUp(const std::string& strPath, std::shared_ptr<CItem>& ptrItem)
{
    ptrItem.reset();
    std::string strLocal = strPath;
    // With a content mapper, the scanned host path is translated into the local path used for
    // reading. Without one, both paths are the same.
    ContentMapperAPIPtr ptrMapper = m_ptrCallback ? m_ptrCallback->GetContentMapper() : ContentMapperAPIPtr();
    if (ptrMapper && !ptrMapper->TranslatePath(strPath, strLocal))
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "Failed to convert host path to proxy path, SourceScanPath=[%s]",
                                       strPath.c_str());
    std::shared_ptr<CPathEnumerator> ptrEnumerator = m_ptrCallback ? m_ptrCallback->GetPathEnumertor() : nullptr;
    if (!ptrEnumerator)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No path enumerator to look [%s] up", strPath.c_str());
    CItemPtr ptrFound;
    CZuError error = ptrEnumerator->GetItemByPath(strLocal, strPath, ptrFound);
    // A file that vanished after the image recorded it has nothing to back up, so it is neither an
    // error nor a failed item.
    if (FXErrorUtil::IsErrNo(error, ENOENT) || FXErrorUtil::IsWin32(error, FXWin32::kNotFound))
    {
        LOG(3, "Skipping new file '%s', it does not exists", strPath.c_str());
        return CZuError::Success();
    }
    if (error.IsError() || !ptrFound)
    {
        LOG(3, "Skipping new file '%s', error %s finding file", strPath.c_str(),
            error.IsError() ? error.AsString().c_str() : "");
        // It exists (or may), yet this backup cannot read it: the next job must try again.
        CZuError reason = error.IsError() ? error : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "No item for [%s]", strPath.c_str());
        return ToFailedItems(strPath, strLocal, nullptr, reason);
    }
    ptrItem = ptrFound;
    return CZuError::Success();
}

// strPath names the file in logs and on the failed items, while strConsumerPath is the form given
// to the consumer; the two differ for new files.
CZuError CDeletedItemCallback::HandOver(const std::string& strPath, const std::string& strConsumerPath,
                                        const std::shared_ptr<CItem>& ptrItem, int nCollectFileId)
{
    // A consumer that was never set becomes an ordinary error, so the item takes the same
    // failed-items route as one the consumer refuses.
    CZuError error = m_ptrPostProcessConsumer
                         ? m_ptrPostProcessConsumer->Process(strConsumerPath, ptrItem->GetFileSizeOnDisk(), ptrItem, nCollectFileId)
                         : FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Can't set PostProcessConsumer.");
    if (error.IsError())
    {
        LOG(4, "failed to add item [%s] to collect error [%s]", strPath.c_str(), error.AsString().c_str());
        error = ToFailedItems(strPath, ptrItem->GetLocalFullyQualifiedItemName(), ptrItem, error);
        if (error.IsError())
            return error.Push(FXLOC);
        // Returning here keeps an item that was not accepted out of the ancestor list.
        return CZuError::Success();
    }
    if (m_ptrAncestors)
    {
        error = m_ptrAncestors->Process(ptrItem);
        if (error.IsError())
            return error.Push(FXLOC, "Failed to add to ancestor list");
    }
    return CZuError::Success();
}

CZuError CDeletedItemCallback::OnInIndex2(const std::string& strPath, const std::string& /*str1*/,
                                          const std::string& /*str2*/, FVBasePtr ptrInfo)
{
    // Checked before m_bDeduceNew, so a record of the wrong type fails the comparison even when
    // new files are not wanted.
    const CDirChangeItemInfo* pInfo = InfoOf(ptrInfo);
    if (!pInfo)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "Dynamic cast failed for CDirChangeItemInfo");
    if (!m_bDeduceNew)
        return CZuError::Success();
    LOG(3, "New File: %s", strPath.c_str());
    if (pInfo->isSelected())
    {
        LOG(4, "skipping new file [%s] as it already added to collect file", strPath.c_str());
        return CZuError::Success();
    }
    std::shared_ptr<CItem> ptrItem;
    CZuError error = LookUp(strPath, ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrItem)
        return CZuError::Success();
    // An ACL-only item skips the time test below and is handed over however recent its times are.
    if (pInfo->IsACLOnly())
    {
        LOG(4, "ACL only item [%s]", strPath.c_str());
    }
    else
    {
        const CTimeStamp reference = CTimeStamp::FromUnixTime(m_llReferenceTime);
        const CTimeStamp writeTime = ptrItem->GetLastWriteTime();
        const CTimeStamp changeTime = ptrItem->GetLastChangeTime();
        // One enabled time at or after the reference is enough to skip the file. With reference
        // 1000, mtime 900 and ctime 1000, the file is skipped while ctime is enabled and handed
        // over when only mtime is.
        if ((m_bUseMTime && writeTime >= reference) || (m_bUseCTime && changeTime >= reference))
        {
            LOG(4, "skipping new file [%s] as it already added to collect file, mtime=[%lld] ctime=[%lld] ref_time=[%lld]",
                strPath.c_str(), (long long)writeTime.AsUnixTime(), (long long)changeTime.AsUnixTime(),
                (long long)m_llReferenceTime);
            return CZuError::Success();
        }
    }
    error = HandOver(strPath, SXScanMisc::ConvertToUncMoniker(strPath), ptrItem, CollectIndexOf(*pInfo));
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CDeletedItemCallback::OnInBothIndexes(const std::string& strPath, const std::string& /*str1*/,
                                               const std::string& /*str2*/, FVBasePtr ptrInfo1, FVBasePtr ptrInfo2)
{
    if (!m_bIdentifyACLOnly)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
    const CDirChangeItemInfo* pInfo2 = InfoOf(ptrInfo2);
    // The earlier record only has to exist and be of the right type; the selected and ACL-only
    // flags are read from this scan's record.
    if (!InfoOf(ptrInfo1) || !pInfo2 || pInfo2->isSelected() || !pInfo2->IsACLOnly())
        return CZuError::Success();
    LOG(4, "ACL only item [%s]", strPath.c_str());
    std::shared_ptr<CItem> ptrItem;
    CZuError error = LookUp(strPath, ptrItem);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrItem)
        return CZuError::Success();
    // The flags go into the item's bag before HandOver, because the consumer and the ancestor
    // writer receive the item there.
    CBagPtr ptrBag = ptrItem->GetItemBag();
    Id::idItemACLOnly.Write(*ptrBag, true);
    Id::idItemExtentQualifiedFile.Write(*ptrBag, true);
    // The path is passed unconverted here, whereas new files are handed over in UNC moniker form.
    error = HandOver(strPath, strPath, ptrItem, CollectIndexOf(*pInfo2));
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
