/*
 * Keeps the destructor out of line, so the virtual table is emitted here.
 */
#include "Platform/ScanEngine/CGpfsScanEngine.h"

CGpfsScanEngine::~CGpfsScanEngine() {}
