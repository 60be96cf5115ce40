#include "Scan/CPostProcessDirChange.h"

#include "Scan/CNotBuiltError.h"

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

CZuError CPostProcessDirChange::Run(std::shared_ptr<CScanJobCallback> /*ptrCallback*/)
{
    return CNotBuiltError::Make(FXLOC, "CPostProcessDirChange", 9);
}
