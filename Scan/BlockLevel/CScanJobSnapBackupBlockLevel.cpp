#include "Scan/BlockLevel/CScanJobSnapBackupBlockLevel.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSnapBackupBlockLevel, 14)
