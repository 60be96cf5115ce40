#pragma once
#include <string>

#include "Platform/ScanEngine/CScanEngine.h"

// The scan engine for GPFS file systems through the GPFS policy scan; without that library it
// scans no unit (the arbiter hands the unit on to the next engine of the list).
class CGpfsScanEngine : public CScanEngine
{
public:
    CGpfsScanEngine() {}
    ~CGpfsScanEngine() override;
    std::string getDescription() const override { return "CGpfsScanEngine"; }
    bool CanProcessWorkUnit(const CWorkUnitPtr&) const override { return false; }
};
