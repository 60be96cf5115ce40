/*
 * Gives the raw device engine its destructor out of line.
 */
#include "Platform/ScanEngine/CRawDeviceScanEngine.h"

CRawDeviceScanEngine::~CRawDeviceScanEngine() {}
