#include "Scan/CScanJobSnapDeferredCatalog.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSnapDeferredCatalog, 13)
