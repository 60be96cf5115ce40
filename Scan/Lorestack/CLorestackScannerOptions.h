#pragma once
#include "Scan/CScannerOptions.h"

// Scanner options of the content-store scan: the ordinary options plus the subclient's last
// backup time as "bkRefTime" (signed 64-bit Unix seconds), the time after which documents count
// as changed.
class CLorestackScannerOptions : public CScannerOptions
{
public:
    CZuError LoadConfiguration(const std::string& appIdText) override;
};
