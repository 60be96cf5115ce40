#pragma once
#include <cstdint>
#include <string>

#include "Base/CTimeStamp.h"
#include "Scan/CSubclientContent.h"

// The subclient content of a catalog that runs after the snapshot job whose snapshots it scans:
// the subclient's configuration as it was when that snapshot job started (the subclient may have
// changed since), with or without the system filters. With a baseline job (the backup copy with
// scan: its previous backup job) it adds the content added to the subclient since that job.
class CSubclientContentDeferredCatalog : public CSubclientContent
{
public:
    CSubclientContentDeferredCatalog(const std::string& strApplicationId, int64_t llSnapJobId, bool bLoadSystemFilters);
    // With the system filters, the job's reference time and a baseline job (0 or less: none).
    CSubclientContentDeferredCatalog(const std::string& strApplicationId, const CTimeStamp& tsReferenceTime,
                                     int64_t llSnapJobId, int64_t llBaselineJobId);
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
    int64_t m_llBaselineJobId;
    CTimeStamp m_tsSnapJobStartTime;
    bool m_bLoadSystemFilters;
};
