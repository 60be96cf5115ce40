#include "Scan/SnapDiff/CScanJobSnapCatalogSnapDiff.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobSnapCatalogSnapDiff, 15)
