#include "Scan/CScanJobHYVAnalyticsCallback.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CScanJobHYVAnalyticsCallback, 18)
