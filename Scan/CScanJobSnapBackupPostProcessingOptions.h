#pragma once
#include <string>

#include "Scan/CPostProcessingOptions.h"

// The post-processing options of a snapshot backup copy: the common ones.
class CScanJobSnapBackupPostProcessingOptions : public CPostProcessingOptions
{
public:
    CScanJobSnapBackupPostProcessingOptions();
    ~CScanJobSnapBackupPostProcessingOptions() override;

    CZuError LoadConfiguration(const std::string& strInstance, const std::string& strApplicationId) override;
};
