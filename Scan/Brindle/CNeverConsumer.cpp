/*
 * Refuses each item with the same error, without reading it.
 */
#include "Scan/Brindle/CNeverConsumer.h"

#include "Base/FXErrorUtil.h"

CNeverConsumer::~CNeverConsumer() {}

CZuError CNeverConsumer::Process(const CItemPtr&) { return FXErrorUtil::ErrorWin32(FXLOC, kWin32NotSupported); }
