#include "Scan/CScanJobAnalyticsCallback.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CScanJobAnalyticsCallback, 18)
