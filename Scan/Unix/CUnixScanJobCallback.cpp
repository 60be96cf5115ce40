#include "Scan/Unix/CUnixScanJobCallback.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CUnixScanJobCallback, 7)
