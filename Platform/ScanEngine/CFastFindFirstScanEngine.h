#pragma once
#include <string>

#include "Platform/ScanEngine/CFindFirstScanEngine.h"

// The directory walker under the name of the fast variant.
class CFastFindFirstScanEngine : public CFindFirstScanEngine
{
public:
    CFastFindFirstScanEngine() {}
    virtual ~CFastFindFirstScanEngine();
    virtual std::string getDescription() const { return "CFastFindFirstScanEngine"; }
};
