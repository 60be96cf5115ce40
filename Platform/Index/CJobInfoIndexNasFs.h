#pragma once
#include <cstdint>

#include "Base/CZuError.h"

// The index's job information of NAS file-system subclients. Of it SnapDiff catalogs use the
// question whether the management server wants the next catalog to scan in full.
//
// Stand-in: the answer is the subclient fixture's option "forceFullScan" ("true" or "false",
// default false); a scripted failure "fail.ShouldForceFullScan" fails the question (Win32 with
// that number), as does a subclient the fixtures do not know (Win32 1168).
class CJobInfoIndexNasFs
{
public:
    static CZuError ShouldForceFullScan(uint32_t uRealmsetId, uint32_t uApplicationNumber, uint64_t ullBackupLevel, int64_t llJobId,
                                        uint64_t ullPrevJobId, bool& bForceFull);
};
