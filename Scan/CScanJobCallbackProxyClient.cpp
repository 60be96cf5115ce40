#include "Scan/CScanJobCallbackProxyClient.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CScanJobCallbackProxyClient, 17)
