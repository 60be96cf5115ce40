/*
 * Gives the output handler interface its out-of-line virtual destructor.
 */
#include "Platform/ScanEngine/COutputHandler.h"

COutputHandler::~COutputHandler() {}
