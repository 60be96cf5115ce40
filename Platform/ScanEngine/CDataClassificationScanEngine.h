#pragma once
#include <string>

#include "Platform/ScanEngine/CScanEngine.h"

// The scan engine for volumes with a data-classification journal; no volume has one here, so it
// scans no unit (the arbiter hands the unit on to the next engine of the list).
class CDataClassificationScanEngine : public CScanEngine
{
public:
    CDataClassificationScanEngine() {}
    ~CDataClassificationScanEngine() override;
    std::string getDescription() const override { return "CDataClassificationScanEngine"; }
    bool CanProcessWorkUnit(const CWorkUnitPtr&) const override { return false; }
};
