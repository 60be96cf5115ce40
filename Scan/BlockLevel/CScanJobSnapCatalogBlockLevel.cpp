#include "Scan/BlockLevel/CScanJobSnapCatalogBlockLevel.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSnapCatalogBlockLevel, 14)
