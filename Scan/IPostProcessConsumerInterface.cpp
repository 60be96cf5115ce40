/*
 * Defines the virtual destructor that lets implementations be deleted through the interface.
 */
#include "Scan/IPostProcessConsumerInterface.h"

IPostProcessConsumerInterface::~IPostProcessConsumerInterface() {}
