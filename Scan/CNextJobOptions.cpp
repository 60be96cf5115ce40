/*
 * Works out the next job's options in two steps: Of maps the job type and flags to a kind of
 * follow-up, and Line turns that kind into text.
 */
#include "Scan/CNextJobOptions.h"

CNextJobOptions::EFollow CNextJobOptions::Of(EScanJobType type, bool bAdHoc, bool bBackupCopy)
{
    // Tested before the type, so an ad-hoc job of any kind hands on nothing.
    if (bAdHoc)
        return eNothing;
    switch (type)
    {
    case EScanJobType::eSnapCatalog:
    case EScanJobType::eSnapCatalogDirectIndex:
    case EScanJobType::eSnapDeferredCatalog:
    case EScanJobType::eSnapCatalogBlockLevel: return eImage;
    case EScanJobType::eSnapDiffCatalog: return bBackupCopy ? ePreviousBackupTime : ePreviousCatalog;
    case EScanJobType::eSnapBackupWithScan:
    case EScanJobType::eSnapBackupWithScanDB: return ePreviousBackupTime;
    case EScanJobType::eLorestack:
    case EScanJobType::eDedupDatabase:
    case EScanJobType::eSnapBackup:
    case EScanJobType::eSnapBackupBlockLevel:
    case EScanJobType::eVMContentIndexing:
    case EScanJobType::eVMCatalog: return eNothing;
    // A type without a case of its own lands here and hands on both reference time and image.
    default: return eReferenceAndImage;
    }
}

std::string CNextJobOptions::Line(EFollow follow, const SJob& job)
{
    const std::string strJob = std::to_string((long long)job.llJob);
    std::string strImage = "-lf " + strJob;
    // Job 57 at level 1 gives "-lf 57"; at another level after full 40 it gives "-lf 40 -li 57",
    // or just "-li 57" when no full is known.
    if (job.ullLevel != 1)
        strImage = (job.strLastFull.empty() ? std::string() : "-lf " + job.strLastFull + " ") + "-li " + strJob;
    switch (follow)
    {
    case eReferenceAndImage: return "-r " + job.strReference + " " + strImage;
    case eImage: return strImage;
    case ePreviousCatalog: return "-pcj " + std::to_string((long long)job.llSnapJob);
    case ePreviousBackupTime: return "-pbr " + job.strReference;
    default: return std::string();
    }
}
