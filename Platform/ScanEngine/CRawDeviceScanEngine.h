#pragma once
#include <string>

#include "Platform/ScanEngine/CScanEngine.h"

// The scan engine for raw block and character devices named as content; no such unit is built
// here, so it scans none (the arbiter hands the unit on to the next engine of the list).
class CRawDeviceScanEngine : public CScanEngine
{
public:
    CRawDeviceScanEngine() {}
    ~CRawDeviceScanEngine() override;
    std::string getDescription() const override { return "CRawDeviceScanEngine"; }
    bool CanProcessWorkUnit(const CWorkUnitPtr&) const override { return false; }
};
