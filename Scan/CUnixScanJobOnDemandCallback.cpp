#include "Scan/CUnixScanJobOnDemandCallback.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CUnixScanJobOnDemandCallback, 17)
