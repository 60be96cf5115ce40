#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobSnapBackupWithScan.h"

// The database backup copy with scan (job type 54): the backup copy with scan of a database
// snapshot. It scans the database files the snapshot job recorded in the index, each with its
// folder (CSubclientContentSnapDB), with the database's stream count, and removes a stale
// "restartFile" before its work files move to the job's results folder.
class CScanJobSnapBackupWithScanDB : public CScanJobSnapBackupWithScan
{
public:
    CScanJobSnapBackupWithScanDB();
    ~CScanJobSnapBackupWithScanDB() override;

    std::string AsString() const override;
    CZuError Configure() override;
    CZuError Configure_InitializeSubclientContent(CTimeStamp tsReferenceTime) override;
};
