#pragma once
#include <memory>
#include <string>

#include "Scan/CScannerOptions.h"

// The settings of the database backup copy with scan: the common settings, and for an SAP HANA
// subclient (application type 135) the number of streams from the database's backup settings
// ("SC:NumStreams"; 4 when the subclient has none).
class CScanJobSnapBackupDBOptions : public CScannerOptions
{
public:
    CScanJobSnapBackupDBOptions();
    ~CScanJobSnapBackupDBOptions() override;

    CZuError LoadConfiguration(const std::string& appIdText) override;

    static constexpr uint32_t kAppTypeSapHana = 135;
    static constexpr int32_t kDefaultStreams = 4;
};
