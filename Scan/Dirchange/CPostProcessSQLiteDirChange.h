#pragma once
#include <cstdint>
#include <list>

#include "Scan/COutputResources.h"
#include "Scan/CIncrFlatCollectFile.h"
#include "Scan/Dirchange/CContentContainerComparisonCallback.h"
#include "Scan/IPostProcessDirChange.h"

// Dir-change post-processing of the job with the SQLite change store: closes every change-store
// buffer and, unless the job is a full backup, compares the current store with the previous one
// into the deleted-items collect file (CContentContainerComparisonCallback). A buffer that fails
// to close fails the step before any comparison: items still in it would look deleted. The new
// items the comparison lists there are to be backed up, not deleted: GetNewItems tells how many.
class CPostProcessSQLiteDirChange : public IPostProcessDirChange
{
public:
    CPostProcessSQLiteDirChange(const std::list<COutputResources>& resources, uint64_t ullBackupType,
                                int64_t llReference, const CIncrFlatCollectFilePtr& ptrCollectFile);
    ~CPostProcessSQLiteDirChange() override;

    CZuError Run(std::shared_ptr<CScanJobCallback> ptrCallback) override;
    // The job's ancestor writer, handed to the comparison for the new items' ancestor folders.
    void SetAncestorWriter(const std::shared_ptr<CFlatCollectFileWithAncestors>& ptrAncestors) { m_ptrAncestors = ptrAncestors; }
    // The job selects without the change time: the comparison also lists files another file
    // replaced at their paths (CCompareContentContainers::SetFilesByIdentity).
    void SetFilesByIdentity(bool bByIdentity) { m_bFilesByIdentity = bByIdentity; }
    // The new items the last comparison handed to the backup through the deleted-items file
    // (items, folders among them, file bytes); all 0 before a comparison ran.
    void GetNewItems(int64_t& llItems, uint64_t& ullFolders, uint64_t& ullBytes) const;

private:
    std::list<COutputResources> m_resources;
    uint64_t m_ullBackupType;
    CIncrFlatCollectFilePtr m_ptrCollectFile;
    std::shared_ptr<CFlatCollectFileWithAncestors> m_ptrAncestors;
    std::shared_ptr<CContentContainerComparisonCallback> m_ptrComparison;
    bool m_bFilesByIdentity = false;
};
