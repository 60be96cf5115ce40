#include "Scan/CScanJobAnalytics.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobAnalytics, 18)
