#include "Scan/CScanJobSnapBackupCallback.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CScanJobSnapBackupCallback, 13)
