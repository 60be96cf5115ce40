#include "Scan/CScanJobHYVAnalytics.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobHYVAnalytics, 18)
