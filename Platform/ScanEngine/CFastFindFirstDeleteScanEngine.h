#pragma once
#include <string>

#include "Platform/ScanEngine/CFindFirstScanEngine.h"

// The directory walker under the name of the engine of jobs that delete what they select.
class CFastFindFirstDeleteScanEngine : public CFindFirstScanEngine
{
public:
    CFastFindFirstDeleteScanEngine() {}
    ~CFastFindFirstDeleteScanEngine() override;
    std::string getDescription() const override { return "CFastFindFirstDeleteScanEngine"; }
};
