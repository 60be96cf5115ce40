/*
 * Holds only the engine's destructor; the rest is inline in its header.
 */
#include "Platform/ScanEngine/CDataClassificationScanEngine.h"

CDataClassificationScanEngine::~CDataClassificationScanEngine() {}
