#pragma once
#include <cstdint>

// True when the snapshot backup manager reports that the job's volumes are FlexGroup volumes, or
// file systems whose SnapDiff function is disabled or not supported. A manager that cannot be
// loaded is logged and answers true: the factory then keeps the tree-walk catalog, whose own
// manager load reports the failure.
bool IsFlexGroupVolume(int64_t llSnapJobId, int64_t llJobId);
