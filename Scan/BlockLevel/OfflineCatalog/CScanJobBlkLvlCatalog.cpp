#include "Scan/BlockLevel/OfflineCatalog/CScanJobBlkLvlCatalog.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobBlkLvlCatalog, 14)
