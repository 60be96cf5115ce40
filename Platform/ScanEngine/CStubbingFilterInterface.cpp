/*
 * Holds the interface's virtual destructor, defined outside the header.
 */
#include "Platform/ScanEngine/CStubbingFilterInterface.h"

CStubbingFilterInterface::~CStubbingFilterInterface() {}
