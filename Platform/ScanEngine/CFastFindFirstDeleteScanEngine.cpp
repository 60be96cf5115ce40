/*
 * Keeps the virtual destructor out of line; the scanning itself is inherited.
 */
#include "Platform/ScanEngine/CFastFindFirstDeleteScanEngine.h"

CFastFindFirstDeleteScanEngine::~CFastFindFirstDeleteScanEngine() {}
