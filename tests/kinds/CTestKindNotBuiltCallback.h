#pragma once
#include "Scan/CNotBuiltScanJobCallback.h"

// A callback of a job kind not built yet ("callback = notbuilt"): every job kind's own callback
// is built, so the entry's handling of one that is not is shown on this one.
SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK(CTestKindNotBuiltCallback);
