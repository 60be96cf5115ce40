#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Scan/COutputResources.h"
#include "Scan/IPostProcessDirChange.h"

class CFlatCollectFileWithAncestors;
class CIncrFlatCollectFile;

// Compares the job's dir change with the previous images after the scan: writes the deleted
// items into the deleted-items collect file, re-adds new items and compacts the dir change.
// Placeholder: the constructor stores its arguments (readable through the accessors); Run
// answers the not-built error (subsystem 9).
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
