/*
 * Keeps the virtual destructor out of line; the scanning itself is inherited.
 */
#include "Platform/ScanEngine/CFastFindFirstScanEngine.h"

CFastFindFirstScanEngine::~CFastFindFirstScanEngine() {}
