#pragma once
#include <string>

// Path helpers of the scan.
class SXScanMisc
{
public:
    // The moniker form of a path under which other hosts reach it. Paths of this platform are
    // their own moniker: the text is returned unchanged.
    static std::string ConvertToUncMoniker(const std::string& strPath);
};
