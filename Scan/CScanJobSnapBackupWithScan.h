#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/CScanJobSnapCatalog.h"

// The backup copy of a storage snapshot that scans the mounted snapshot again (job type 48,
// "-snaptape -dcs"): the snapshot catalog run in backup-copy mode. The scan's reference time is
// the previous backup's ("-pbr"), the snapshot job comes from "-sjid"; the work files and the
// backup-results file go to the job's own results folder; the content is the subclient's as it
// was when the snapshot was taken, and what was added since the previous backup job ("-pbj") is
// scanned whole; the volumes' mount paths are written as real collect entries; the evaluator
// gets no previous dir-change image.
class CScanJobSnapBackupWithScan : public CScanJobSnapCatalog
{
public:
    CScanJobSnapBackupWithScan();
    ~CScanJobSnapBackupWithScan() override;

    std::string AsString() const override;
    CZuError ProcessCommandLine(std::shared_ptr<CCommandLineArguments> ptrArgs) override;
    CZuError Configure() override;
    CZuError Prepare() override;
    CZuError AddAncestorsToArchiveCollectFile() override;
    using CScanJobSnapCatalog::AddAncestorsToArchiveCollectFile;
    // With a previous backup job, an incremental copy scans the content added since it whole.
    virtual CZuError FindNewSubclientContents();

    int64_t GetPrevBackupJobId() const { return m_llPrevBackupJobId; }

protected:
    // The job's results folder becomes the folder of its work files (created when missing), the
    // job's backup-results file is set up, and the work-file names are made for that folder.
    CZuError MoveToJobResultsFolder();

    int64_t m_llPrevBackupJobId;
};

typedef std::shared_ptr<CScanJobSnapBackupWithScan> CScanJobSnapBackupWithScanPtr;
