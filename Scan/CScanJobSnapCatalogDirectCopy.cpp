#include "Scan/CScanJobSnapCatalogDirectCopy.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSnapCatalogDirectCopy, 13)
