#include "Scan/CScanJobSnapCatalogCallback.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CScanJobSnapCatalogCallback, 13)
