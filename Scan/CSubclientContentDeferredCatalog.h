#pragma once
#include <cstdint>
#include <string>

#include "Scan/CSubclientContent.h"

// The subclient content of a deferred snapshot catalog, as configured when the snapshot job
// started (subsystem 13); not built yet: Process fails.
class CSubclientContentDeferredCatalog : public CSubclientContent
{
public:
    CSubclientContentDeferredCatalog(const std::string& strApplicationId, int64_t llSnapJobId, bool bLoadSystemFilters);
    ~CSubclientContentDeferredCatalog() override;

    CZuError Process() override;

private:
    int64_t m_llSnapJobId;
    bool m_bLoadSystemFilters;
};
