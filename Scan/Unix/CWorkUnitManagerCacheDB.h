#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CWorkUnitManager.h"

// The work-unit manager of cache-database catalogs. The content names the cache database by its
// moniker, not by paths; the paths to scan come from the snapshot job's resource file. The first
// source path assigned is replaced by all of those paths, once; later source paths are dropped.
// With no listed path the manager assigns what it is given, like the library's own.
//
// Not locked: the job assigns its work units on its own thread before the scan threads start.
class CWorkUnitManagerCacheDB : public CWorkUnitManager
{
public:
    explicit CWorkUnitManagerCacheDB(int64_t llJobId);
    ~CWorkUnitManagerCacheDB() override;

    using CWorkUnitManager::AssignSourceWorkUnit;
    CZuError AssignSourceWorkUnit(const std::string& strSourcePath, const FVBasePtr& ptrContext, bool bFlag) override;
    // The paths that replace the first source path.
    CZuError SetCacheDBContent(const std::list<std::string>& listContent);

    bool IsContentExpanded() const { return m_bContentExpanded; }

private:
    bool m_bContentExpanded;
    std::list<std::string> m_listCacheDBContent;
};

typedef std::shared_ptr<CWorkUnitManagerCacheDB> CWorkUnitManagerCacheDBPtr;
