/*
 * Accepts whatever item it is handed and reports success without touching it.
 */
#include "Scan/Brindle/CSkipDirChangeConsumer.h"

CSkipDirChangeConsumer::~CSkipDirChangeConsumer() {}

CZuError CSkipDirChangeConsumer::Process(const CItemPtr&) { return CZuError::Success(); }
