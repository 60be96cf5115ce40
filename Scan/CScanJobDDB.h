#pragma once
#include "Scan/CScanJob.h"

// The scan phase of a deduplication-database backup. It walks no file system: Prepare clears the
// work files that earlier attempts left in the subclient's results folder, and the callback
// reports the fixed result (one collect file, one item, one stream, " -ddbBackup ").
class CScanJobDDB : public CScanJob
{
public:
    CScanJobDDB();
    ~CScanJobDDB() override;

    std::string AsString() const override;
    CZuError Prepare() override;
    CZuError Run() override;
    CZuError Cleanup() override;
};
