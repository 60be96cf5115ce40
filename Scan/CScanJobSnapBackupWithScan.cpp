#include "Scan/CScanJobSnapBackupWithScan.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSnapBackupWithScan, 13)
