#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CScanJobSnapCatalog.h"

class ApplicationId;

// The direct-copy snapshot catalog (job type 52): a snapshot catalog whose callback
// (CScanJobSnapCatalogDirectIndexCallback) sends every scanned item to the search index while
// it scans, one index transmitter per source volume. The job finds the data archive file of the
// snapshot job ("aFileID") and the subclient's last catalog job, publishes the client identity
// for the index documents, writes no mount-path lines and no reuse information, stops the
// transmitters at its post-cleanup and marks the job so that no backup phase follows
// ("SkipBackupPhase": " -SBP").
//
// Options, besides the snapshot catalog's: "d" (Stowkeep name) and "cn" (client name), both
// required.
class CScanJobSnapCatalogDirectCopy : public CScanJobSnapCatalog
{
public:
    CScanJobSnapCatalogDirectCopy();
    ~CScanJobSnapCatalogDirectCopy() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure_PreConfig() override;
    CZuError Cleanup_PostCleanup() override;
    using CScanJobSnapCatalog::AddAncestorsToArchiveCollectFile;
    CZuError AddAncestorsToArchiveCollectFile() override;
    CZuError SaveSnapInformation() override;

    // The subclient's last successful catalog job: 774 when the configuration cannot tell.
    CZuError GetLastSuccessfulCatalogJobId(uint64_t& ullJobId);

    const std::string& GetBackupSetGuid() const { return m_strBackupSetGuid; }

private:
    std::string m_strBackupSetGuid;
    std::shared_ptr<ApplicationId> m_ptrApplicationId;
};
