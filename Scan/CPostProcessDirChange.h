#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include <vector>

#include "Scan/CFullOnlyDirChangeInfo.h"
#include "Scan/COutputResources.h"
#include "Scan/IPostProcessDirChange.h"
#include "Scan/IncrementalDirChange.h"

class CFlatCollectFileWithAncestors;
class CIncrFlatCollectFile;

// The dir-change post-processing of the file-system job's cleanup: compares this scan's image
// with the reference image (the deleted-items path is the previous job's image for a
// differential), so that deleted items become "??D"/"??d" lines and new or ACL-only items the
// scan did not select reach the collect files (CDeletedItemCallback); then writes the full-only
// items held back into the new image, flushes and releases every volume's dir-change writer and,
// outside incremental-image mode, compacts flat dir-change files.
//
// What the main comparison deduces (reference image present):
//   backup type 1: new items no, deleted items only in incremental-image mode (else no
//   comparison at all); type 4 whose reference differs from the previous job's image: new items,
//   deleted items from a second comparison with the previous job's image (incremental-image mode);
//   otherwise: new items, deleted items in incremental-image mode.
// The comparison runs against the image the index really loaded when the reference is that
// image, and against the reference file itself (an index of its own) when it is another one,
// never against nothing.
class CPostProcessDirChange : public IPostProcessDirChange
{
public:
    CPostProcessDirChange(const std::list<COutputResources>& listOutputResources, uint32_t uBackupLevel,
                          int64_t llReferenceTime, std::shared_ptr<CFlatCollectFileWithAncestors> ptrAncestorCollect,
                          std::shared_ptr<CIncrFlatCollectFile> ptrDeletedItemsCollect,
                          const std::string& strConsolidatedTempPath, const std::string& strDeletedItemsDirChangePath,
                          const std::string& strNewItemsDirChangePath, bool bIncrImageMode);
    ~CPostProcessDirChange() override;

    CZuError Run(std::shared_ptr<CScanJobCallback> ptrCallback) override;
    // Writes the full-only items held back into the image through the writer and empties the
    // list; a record that cannot be written is logged and the others go on.
    virtual CZuError ProcessFullOnlyItems(const IncrementalDirChangePtr& ptrDirChange);

    // The comparison callbacks' side: a full-only item to write into the image again.
    void AddFullOnlyItem(const CFullOnlyDirChangeInfoPtr& ptrItem) { m_vecFullOnlyItems.push_back(ptrItem); }
    const std::vector<CFullOnlyDirChangeInfoPtr>& GetFullOnlyItems() const { return m_vecFullOnlyItems; }

    const std::list<COutputResources>& GetOutputResources() const { return m_listOutputResources; }
    uint32_t GetBackupLevel() const { return m_uBackupLevel; }
    int64_t GetReferenceTime() const { return m_llReferenceTime; }
    const std::shared_ptr<CFlatCollectFileWithAncestors>& GetAncestorCollect() const { return m_ptrAncestorCollect; }
    const std::shared_ptr<CIncrFlatCollectFile>& GetDeletedItemsCollect() const { return m_ptrDeletedItemsCollect; }
    const std::string& GetConsolidatedTempPath() const { return m_strConsolidatedTempPath; }
    const std::string& GetDeletedItemsDirChangePath() const { return m_strDeletedItemsDirChangePath; }
    const std::string& GetNewItemsDirChangePath() const { return m_strNewItemsDirChangePath; }
    bool IsIncrImageMode() const { return m_bIncrImageMode; }

protected:
    // One comparison with its deduce flags, against the image loaded or the given file.
    CZuError CompareWith(const std::string& strImage, bool bDeduceNew, bool bDeduceDeleted, bool bIdentifyACLOnly,
                         bool bAnalytics, bool bMainComparison, const std::shared_ptr<CScanJobCallback>& ptrCallback);

    std::vector<CFullOnlyDirChangeInfoPtr> m_vecFullOnlyItems;
    std::list<COutputResources> m_listOutputResources;
    uint32_t m_uBackupLevel;
    int64_t m_llReferenceTime;
    std::shared_ptr<CFlatCollectFileWithAncestors> m_ptrAncestorCollect;
    std::shared_ptr<CIncrFlatCollectFile> m_ptrDeletedItemsCollect;
    std::string m_strConsolidatedTempPath;
    std::string m_strDeletedItemsDirChangePath;
    std::string m_strNewItemsDirChangePath;
    bool m_bIncrImageMode;
};

typedef std::shared_ptr<CPostProcessDirChange> CPostProcessDirChangePtr;
