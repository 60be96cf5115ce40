#pragma once
#include <memory>
#include <string>

#include "Scan/CScanJobSnapBackupWithScanCallback.h"

// The callback of the database backup copy with scan (job type 54): its scanner options take the
// stream count from the database settings (CScanJobSnapBackupDBOptions).
class CScanJobSnapBackupWithScanCallbackDB : public CScanJobSnapBackupWithScanCallback
{
public:
    CScanJobSnapBackupWithScanCallbackDB();
    ~CScanJobSnapBackupWithScanCallbackDB() override;

    std::string AsString() const override;
    CZuError GetScannerOptionsInstance(std::shared_ptr<CScannerOptions>& ptrOptions) override;
};
