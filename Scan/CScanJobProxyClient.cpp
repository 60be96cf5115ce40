#include "Scan/CScanJobProxyClient.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CScanJobProxyClient, 17)
