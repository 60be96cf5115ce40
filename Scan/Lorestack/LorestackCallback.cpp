#include "Scan/Lorestack/LorestackCallback.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(LorestackCallback, 16)
