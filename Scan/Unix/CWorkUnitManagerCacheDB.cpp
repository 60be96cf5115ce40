#include "Scan/Unix/CWorkUnitManagerCacheDB.h"

#include "Base/CLogWriter.h"

CWorkUnitManagerCacheDB::CWorkUnitManagerCacheDB(int64_t llJobId) : CWorkUnitManager(llJobId), m_bContentExpanded(false) {}

CWorkUnitManagerCacheDB::~CWorkUnitManagerCacheDB() {}

CZuError CWorkUnitManagerCacheDB::SetCacheDBContent(const std::list<std::string>& listContent)
{
    m_listCacheDBContent = listContent;
    return CZuError::Success();
}

CZuError CWorkUnitManagerCacheDB::AssignSourceWorkUnit(const std::string& strSourcePath, const FVBasePtr& ptrContext, bool bFlag)
{
    if (m_listCacheDBContent.empty())
    {
        CZuError error = CWorkUnitManager::AssignSourceWorkUnit(strSourcePath, ptrContext, bFlag);
        if (error.IsError())
            return error.Push(FXLOC, "AssignSourceWorkUnit failed even though Cache DB path not expanded");
        return CZuError::Success();
    }
    LOG(3, "AssignSourceWorkUnit for [%s] with contentList size [%ld], contentExpanded %d", strSourcePath.c_str(),
        static_cast<long>(m_listCacheDBContent.size()), int(m_bContentExpanded));
    if (m_bContentExpanded)
        return CZuError::Success();
    for (const std::string& strPath : m_listCacheDBContent)
    {
        CZuError error = CWorkUnitManager::AssignSourceWorkUnit(strPath, ptrContext, bFlag);
        if (error.IsError())
            return error.Push(FXLOC, "AssignSourceWorkUnit failed for Cache DB expanded path [%s]", strPath.c_str());
    }
    m_bContentExpanded = true;
    return CZuError::Success();
}
