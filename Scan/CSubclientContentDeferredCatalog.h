#pragma once
#include <cstdint>
#include <string>

#include "Base/CTimeStamp.h"
#include "Scan/CSubclientContent.h"

// The subclient content of a catalog that runs after the snapshot job whose snapshots it scans:
// the subclient's configuration as it was when that snapshot job started (the subclient may have
// changed since), with or without the system filters; it adds no content discovered since.
class CSubclientContentDeferredCatalog : public CSubclientContent
{
public:
    CSubclientContentDeferredCatalog(const std::string& strApplicationId, int64_t llSnapJobId, bool bLoadSystemFilters);
    ~CSubclientContentDeferredCatalog() override;

    // The current configuration first (its failure is returned), then the one as of the snapshot
    // job's start: when the job manager does not know that start (logged), as of now.
    CZuError LoadSubClientConfiguration() override;
    CZuError LoadNewContent() override;
    CZuError LoadSystemFilters() override;
    using CSubclientContent::LoadSystemFilters;

    const CTimeStamp& GetSnapJobStartTime() const { return m_tsSnapJobStartTime; }

private:
    int64_t m_llSnapJobId;
    CTimeStamp m_tsSnapJobStartTime;
    bool m_bLoadSystemFilters;
};
