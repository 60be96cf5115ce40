#include "Scan/CScanJobSnapBackupWithScanDB.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSnapBackupWithScanDB, 13)
