/*
 * Expands the shared macro that supplies the callback's member bodies.
 */
#include "kinds/CTestKindNotBuiltCallback.h"

SKERRO_NOT_BUILT_SCAN_JOB_CALLBACK_BODY(CTestKindNotBuiltCallback, 0)
