/*
 * Defines the virtual destructor of the abstract difference receiver out of line.
 */
#include "Platform/TrueUp/CTrueUpDifferenceCallback.h"

CTrueUpDifferenceCallback::~CTrueUpDifferenceCallback() {}
