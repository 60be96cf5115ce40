/*
 * Gives back a copy of the path, neither checked nor normalised.
 */
#include "Base/SXScanMisc.h"

std::string SXScanMisc::ConvertToUncMoniker(const std::string& strPath)
{
    return strPath;
}
