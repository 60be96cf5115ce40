#include "Scan/CScanJobSnapCatalog.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSnapCatalog, 13)
