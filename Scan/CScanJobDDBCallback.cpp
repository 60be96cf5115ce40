#include "Scan/CScanJobDDBCallback.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CScanJobDDBCallback, 16)
