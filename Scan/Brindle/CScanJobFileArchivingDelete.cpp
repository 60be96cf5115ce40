#include "Scan/Brindle/CScanJobFileArchivingDelete.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobFileArchivingDelete, 12)
