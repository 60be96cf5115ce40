#pragma once
#include <string>

#include "Scan/CPostProcessingOptions.h"

// Post-processing options of a test kind: one stream, nothing to load.
class CTestKindPostProcessingOptions : public CPostProcessingOptions
{
public:
    CTestKindPostProcessingOptions();
    ~CTestKindPostProcessingOptions() override;

    CZuError LoadConfiguration(const std::string& strInstance, const std::string& strApplicationId) override;
};
