#include "Scan/SnapDiff/IsFlexGroupVolume.h"

#include "Base/CLogWriter.h"

bool IsFlexGroupVolume(int64_t /*llSnapJobId*/, int64_t /*llJobId*/)
{
    LOG(-1, "IsFlexGroupVolume not built yet");
    return false;
}
