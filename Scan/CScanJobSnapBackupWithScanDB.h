#pragma once
#include "Scan/CNotBuiltScanJob.h"

// Job class of subsystem 13; not built yet: it fails clearly instead of running.
SKERRO_NOT_BUILT_SCAN_JOB(CScanJobSnapBackupWithScanDB);
