#pragma once
#include <cstdint>

// True when the snapshot backup manager reports that the job's volumes are FlexGroup volumes, or
// file systems whose SnapDiff function is disabled or not supported.
//
// Not built yet (subsystem 15): logs "IsFlexGroupVolume not built yet (subsystem 15)" at level -1
// and answers false.
bool IsFlexGroupVolume(int64_t llSnapJobId, int64_t llJobId);
