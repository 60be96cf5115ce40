#pragma once
#include <string>

#include "Scan/CScannerOptions.h"

// Scanner options of a test kind: the bag is filled by the fixture and the entry, not by the
// management server, so loading the settings only logs.
class CTestKindOptions : public CScannerOptions
{
public:
    CTestKindOptions();
    ~CTestKindOptions() override;

    CZuError LoadConfiguration(const std::string& appIdText) override;
};
