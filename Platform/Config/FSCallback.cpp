/*
 * Provides default debug logging for line receivers; null text is logged as empty.
 */
#include "Platform/Config/FSCallback.h"

#include "Base/CLogWriter.h"

FSCallback::FSCallback() {}
FSCallback::~FSCallback() {}

void FSCallback::debug(const char* text) { LOG(5, "%s", text ? text : ""); }
