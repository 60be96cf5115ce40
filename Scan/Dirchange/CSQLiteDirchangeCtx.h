#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Base/CZuError.h"
#include "Scan/Dirchange/CSQLiteDirchange.h"

// The process-wide holder of the one change store. The job's Prepare creates it over the pending
// database; every other part reaches it through GetDirchange; the job's close step releases it.
class CSQLiteDirchangeCtx
{
public:
    // Creates and opens the store, written for the subclient by the job of the level (see CSQLiteDirchange::
    // Init); a store that exists already is kept, whatever the path. A store that cannot be
    // opened is not kept.
    static CZuError Init(const std::string& strPath, const std::string& strSubclient = std::string(), int64_t llJobId = 0,
                         int nLevel = 0);
    // No store: 774 "The Dirchange Object is not initialized".
    static CZuError GetDirchange(CSQLiteDirchangePtr& ptrStore);
    // Closes the store and releases it; on failure the store stays. No store: 774.
    static CZuError Close();

private:
    static std::mutex m_cs;
    static CSQLiteDirchangePtr m_ptrSQLiteDirchange;
};
