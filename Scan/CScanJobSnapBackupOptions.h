#pragma once
#include <memory>
#include <string>

#include "Scan/CScannerOptions.h"

// The settings of a snapshot backup copy: the common settings only. A backup copy scans nothing,
// so the Unix scan settings are not loaded.
class CScanJobSnapBackupOptions : public CScannerOptions
{
public:
    CScanJobSnapBackupOptions();
    ~CScanJobSnapBackupOptions() override;

    CZuError LoadConfiguration(const std::string& appIdText) override;
};
