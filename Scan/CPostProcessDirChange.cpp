/*
 * Finishes the dir-change work of a scan in a fixed order: comparison with up to two earlier
 * images, the write of held-back full-only items, and compaction. Run chooses the images and
 * deduce flags from the backup level and the image mode, and CompareWith carries out one
 * comparison through a CDeletedItemCallback that is given this object. Records queued through
 * AddFullOnlyItem collect in m_vecFullOnlyItems until ProcessFullOnlyItems writes them out.
 * Writers are closed before flat files are compacted, and the first error from a comparison, a
 * close or a compaction ends the run.
 */
#include "Scan/CPostProcessDirChange.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Scan/CDeletedItemCallback.h"
#include "Scan/CFlatDirChangeFile.h"
#include "Scan/CScanJobCallback.h"
#include "Scan/IAnalyticsResults.h"
#include "Scan/SXScannerConfigurationBagId.h"

CPostProcessDirChange::CPostProcessDirChange(const std::list<COutputResources>& listOutputResources,
                                             uint32_t uBackupLevel, int64_t llReferenceTime,
                                             std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestorCollect,
                                             std::shared_ptr<CIncrFlatCollectFile> ptrDeletedItemsCollect,
                                             const std::string& strConsolidatedTempPath,
                                             const std::string& strDeletedItemsDirChangePath,
                                             const std::string& strNewItemsDirChangePath, bool bIncrImageMode)
    : m_listOutputResources(listOutputResources),
      m_uBackupLevel(uBackupLevel),
      m_llReferenceTime(llReferenceTime),
      m_ptrAncestorCollect(ptrAncestorCollect),
      m_ptrDeletedItemsCollect(ptrDeletedItemsCollect),
      m_strConsolidatedTempPath(strConsolidatedTempPath),
      m_strDeletedItemsDirChangePath(strDeletedItemsDirChangePath),
      m_strNewItemsDirChangePath(strNewItemsDirChangePath),
      m_bIncrImageMode(bIncrImageMode)
{
}

CPostProcessDirChange::~CPostProcessDirChange() {}

CZuError CPostProcessDirChange::CompareWith(const std::string& strImage, bool bDeduceNew, bool bDeduceDeleted,
                                            bool bIdentifyACLOnly, bool bAnalytics, bool bMainComparison,
                                            const std::shared_ptr<CScanJobCallback>& ptrCallback)
{
    // The callback gets this object as a plain pointer, which carries no ownership, so this object
    // has to stay alive while the comparison runs.
    std::shared_ptr<CDeletedItemCallback> ptrCompare =
        MakeNoThrow<CDeletedItemCallback>(m_llReferenceTime, bAnalytics, m_ptrAncestorCollect, m_ptrDeletedItemsCollect,
                                          bDeduceNew, bDeduceDeleted, ptrCallback, this);
    if (!ptrCompare)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // The ACL flag and the consumer are both set before the comparison starts, because items reach
    // the callback while Compare is running.
    ptrCompare->SetIdentifyACLOnly(bIdentifyACLOnly);
    CZuError error = ptrCompare->SetPostProcessConsumer();
    if (error.IsError())
        return error.Push(FXLOC, "Failed to set PostProcessConsumer.");
    if (bMainComparison)
        LOG(4, "comparing with %s deduce new-items [%s] deduce deleted-items [%s]", strImage.c_str(),
            bDeduceNew ? "YES" : "NO", bDeduceDeleted ? "YES" : "NO");
    // The index's own previous image when it is this one; any other file through an index of its
    // own, so that nothing is compared with an image that was never loaded.
    if (IncrementalDirChange::GetPreviousBackingFile() == strImage)
        error = IncrementalDirChange::Compare(ptrCompare, bAnalytics ? 1 : 0);
    else
        error = IncrementalDirChange::CompareForDeletedItems(strImage, ptrCompare);
    if (error.IsError())
        return error.Push(FXLOC, "Compare failed");
    return CZuError::Success();
}

CZuError CPostProcessDirChange::Run(std::shared_ptr<CScanJobCallback> ptrCallback)
{
    const std::string& strReference = m_strNewItemsDirChangePath;
    const std::string& strPreviousJob = m_strDeletedItemsDirChangePath;
    // Level 1 outside incremental-image mode fails both conditions and goes straight on to the
    // writers.
    if (m_uBackupLevel != 1 || m_bIncrImageMode)
    {
        // The type of the callback decides this: one that also implements IAnalyticsResults turns
        // analytics on, and a null callback gives false because casting an empty pointer yields an
        // empty one.
        const bool bAnalytics = std::dynamic_pointer_cast<IAnalyticsResults>(ptrCallback) != nullptr;
        bool bDeduceNew = true;
        bool bDeduceDeleted = true;
        bool bIdentifyACLOnly = false;
        // A missing setting leaves ACL-only items unidentified, as every reader of it does.
        if (ptrCallback && m_uBackupLevel != 1)
            bIdentifyACLOnly =
                SXScannerConfigurationBagId::idIdentifyACLOnlyItem.ReadOr(ptrCallback->GetScannerConfigurationBag(), false);
        // With level 4 in incremental-image mode and two different paths, the first pass deduces
        // new items only and the second deleted items only. When both paths are equal this is
        // false, and a single pass deduces both.
        const bool bSeparatePreviousJob = m_uBackupLevel == 4 && strReference != strPreviousJob;
        // A missing reference image is logged and is no error; the steps below still run.
        if (FXFile::DoesFileExist(strReference))
        {
            if (m_uBackupLevel == 1)
                bDeduceNew = false;
            else if (bSeparatePreviousJob)
                bDeduceDeleted = false;
            // Comes after the choice by level and overrides it, so outside incremental-image mode
            // no branch leaves deleted items switched on.
            if (!m_bIncrImageMode)
                bDeduceDeleted = false;
            CZuError error =
                CompareWith(strReference, bDeduceNew, bDeduceDeleted, bIdentifyACLOnly, bAnalytics, true, ptrCallback);
            if (error.IsError())
                return error.Push(FXLOC);
        }
        else
        {
            LOG(5, "not comparing with previous dir change [%s] since it is not found", strReference.c_str());
        }
        // Stands outside the check for the reference file, so deleted items are still looked for
        // when the reference image is missing but the previous job's image exists.
        if (m_bIncrImageMode && bSeparatePreviousJob)
        {
            if (FXFile::DoesFileExist(strPreviousJob))
            {
                LOG(0, "comparing with previous dir change [%s] to get deleted items", strPreviousJob.c_str());
                // This pass looks for deleted items alone, so new and ACL-only detection are off.
                // The last flag, false, keeps CompareWith from logging a second comparison line.
                CZuError error = CompareWith(strPreviousJob, false, true, false, bAnalytics, false, ptrCallback);
                if (error.IsError())
                    return error.Push(FXLOC);
            }
            else
            {
                LOG(-1, "not comparing with previous dir change [%s] since it is not found", strPreviousJob.c_str());
            }
        }
    }

    // Runs after the comparisons, since they may still queue full-only items. The items go in
    // before CloseFile, while the writer is open, and a resource whose consumer is no
    // IncrementalDirChange is passed over.
    for (const COutputResources& resource : m_listOutputResources)
    {
        IncrementalDirChangePtr ptrDirChange = std::dynamic_pointer_cast<IncrementalDirChange>(resource.m_ptrDirChangeConsumer);
        if (!ptrDirChange)
            continue;
        CZuError error = ProcessFullOnlyItems(ptrDirChange);
        if (!error.IsError())
            error = ptrDirChange->CloseFile();
        if (error.IsError())
            return error.Push(FXLOC);
    }

    // A loop of its own, so that every dir-change writer has been closed before the first file is
    // compacted.
    if (!m_bIncrImageMode)
    {
        LOG(4, "compacting dirchange");
        for (const COutputResources& resource : m_listOutputResources)
        {
            // Only flat dir-change files are compacted; for another kind of consumer the cast
            // gives null and the resource is skipped.
            CFlatDirChangeFilePtr ptrFlat = std::dynamic_pointer_cast<CFlatDirChangeFile>(resource.m_ptrDirChangeConsumer);
            if (!ptrFlat)
                continue;
            CZuError error = ptrFlat->Compact(true);
            if (error.IsError())
                return error.Push(FXLOC);
        }
    }
    return CZuError::Success();
}

CZuError CPostProcessDirChange::ProcessFullOnlyItems(const IncrementalDirChangePtr& ptrDirChange)
{
    // A null writer returns before the list is touched, so the queued items stay for a later call.
    if (!ptrDirChange || m_vecFullOnlyItems.empty())
        return CZuError::Success();
    for (const CFullOnlyDirChangeInfoPtr& ptrItem : m_vecFullOnlyItems)
    {
        LOG(7, "Processing Full only item [%s], IsFile [%d]", ptrItem->m_strPath.c_str(), ptrItem->m_bIsFile ? 1 : 0);
        // The error ends in the log and is not returned, so this implementation returns success on
        // every path. The check in Run matters for an override that does report errors.
        CZuError error = ptrDirChange->AddItem(ptrItem->m_strPath, ptrItem->m_ptrItemInfo, ptrItem->m_bIsFile);
        if (error.IsError())
            LOG(-1, "Failed to add item to dir change [%s], error=%s", ptrItem->m_strPath.c_str(), error.AsString().c_str());
    }
    // Once cleared, the list is empty for the next writer in Run's loop, so no record is added
    // twice.
    m_vecFullOnlyItems.clear();
    return CZuError::Success();
}
