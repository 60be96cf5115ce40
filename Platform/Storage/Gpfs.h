#pragma once
#include <string>

#include "Base/CZuError.h"

// The GPFS library, as far as the scan asks it. No GPFS file system is mounted on this platform:
// every path lies outside a GPFS fileset.
class Gpfs
{
public:
    // The unique id of the GPFS fileset that holds the path. Here always Win32 1168 (not found);
    // the id is left as it was.
    static CZuError GetFilesetUniqueId(const std::string& strPath, std::string& strId);
};
