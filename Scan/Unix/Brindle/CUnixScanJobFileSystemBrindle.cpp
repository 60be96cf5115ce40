#include "Scan/Unix/Brindle/CUnixScanJobFileSystemBrindle.h"

SKERRO_NOT_BUILT_SCAN_JOB_BODY(CUnixScanJobFileSystemBrindle, 11)
