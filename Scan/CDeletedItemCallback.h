#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"

class CFlatCollectFileWithAncestors;
class CIncrFlatCollectFile;
class CItem;
class CPostProcessDirChange;
class CScanJobCallback;
class IPostProcessConsumerInterface;

// The decisions of one comparison of an earlier dir-change image (index 1) with this scan's
// (index 2), path by path:
//   - only in index 1 (gone): a "??D" (folder; "??d" for analytics) or "??d" line in the
//     deleted-items collect file, unless the record is full-only and the job ignores full-only
//     items: then it goes to the owner's full-only list (and a folder's entries are judged one
//     by one);
//   - only in index 2, a file the scan did not select: looked up on disk and handed to the
//     post-process consumer (and the ancestor writer), unless it changed at or after the
//     reference time ("JO:MTIME", "JO:CTIME") and is not ACL-only;
//   - in both, recorded ACL-only and not selected (when identify-ACL-only is on): handed over
//     flagged "ItemACLOnly" and "ExtentQualifiedFile".
//
// No file is lost silently: a new file that cannot be looked up for a reason other than not
// existing, or that the post-process consumer fails to take, goes to the job's failed items
// (retried by the next job); a deleted-item line that cannot be written fails the comparison.
class CDeletedItemCallback : public CPathCacheFlatFileIndexCompareCallback
{
public:
    CDeletedItemCallback(int64_t llReferenceTime, bool bAnalytics, std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestors,
                         std::shared_ptr<CIncrFlatCollectFile> ptrDeletedItems, bool bDeduceNew, bool bDeduceDeleted,
                         std::shared_ptr<CScanJobCallback> ptrCallback, CPostProcessDirChange* pOwner);
    ~CDeletedItemCallback() override;

    // Takes the job callback's post-process consumer and prepares it. No callback or no
    // consumer: Win32 774.
    CZuError SetPostProcessConsumer();
    void SetIdentifyACLOnly(bool bIdentify) { m_bIdentifyACLOnly = bIdentify; }

    CZuError OnInIndex1(const std::string& strPath, CPathCacheNode& node) override;
    CZuError OnInIndex1RecurseIntoDeletedFolder(const std::string& strPath, CPathCacheNode& node, bool& bRecurse) override;
    CZuError OnInIndex1(const std::string& strPath, const std::string& str1, const std::string& str2,
                        FVBasePtr ptrInfo) override;
    CZuError OnInIndex2(const std::string& strPath, CPathCacheNode& node) override;
    CZuError OnInIndex2(const std::string& strPath, const std::string& str1, const std::string& str2,
                        FVBasePtr ptrInfo) override;
    using CPathCacheFlatFileIndexCompareCallback::OnInBothIndexes;
    CZuError OnInBothIndexes(const std::string& strPath, const std::string& str1, const std::string& str2,
                             FVBasePtr ptrInfo1, FVBasePtr ptrInfo2) override;

private:
    // True when the record is full-only and goes to the owner's list instead of being reported.
    bool HoldFullOnly(const std::string& strPath, bool bIsFile, const FVBasePtr& ptrInfo);
    // The deleted-item line of the path with the prefix.
    static std::string DeletedLine(const char* pszPrefix, const std::string& strPath);
    CZuError ReportToSearchIndex(const std::string& strPath);
    // Looks a new or ACL-only path up on disk: the item, or none (gone: logged; unreadable: put on
    // the failed items). An error when the path cannot be mapped or the failed items refuse it.
    CZuError LookUp(const std::string& strPath, std::shared_ptr<CItem>& ptrItem);
    // Hands an item to the post-process consumer and the ancestor writer.
    CZuError HandOver(const std::string& strPath, const std::string& strConsumerPath, const std::shared_ptr<CItem>& ptrItem,
                      int nCollectFileId);
    // Puts a path the backup must still take on the job's failed items.
    CZuError ToFailedItems(const std::string& strPath, const std::string& strLocalPath, std::shared_ptr<CItem> ptrItem,
                           const CZuError& reason);

    bool m_bIdentifyACLOnly;
    int64_t m_llReferenceTime;
    bool m_bAnalytics;
    bool m_bDeduceNew;
    bool m_bDeduceDeleted;
    bool m_bUseCTime;
    bool m_bUseMTime;
    std::shared_ptr<CScanJobCallback> m_ptrCallback;
    CPostProcessDirChange* m_pOwner;
    std::shared_ptr<CFlatCollectFileWithAncestors> m_ptrAncestors;
    std::shared_ptr<CIncrFlatCollectFile> m_ptrDeletedItems;
    std::shared_ptr<IPostProcessConsumerInterface> m_ptrPostProcessConsumer;
};

typedef std::shared_ptr<CDeletedItemCallback> CDeletedItemCallbackPtr;
