#include "Scan/CScanJobOnDemand.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobOnDemand, 17)
