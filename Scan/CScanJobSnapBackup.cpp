#include "Scan/CScanJobSnapBackup.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSnapBackup, 13)
