#include "Scan/SnapDiff/IsFlexGroupVolume.h"

#include "Scan/CNotBuiltError.h"

bool IsFlexGroupVolume(int64_t /*llSnapJobId*/, int64_t /*llJobId*/)
{
    CNotBuiltError::Log("IsFlexGroupVolume", 15);
    return false;
}
