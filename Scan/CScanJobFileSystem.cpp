#include "Scan/CScanJobFileSystem.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobFileSystem, 3)
