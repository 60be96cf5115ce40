/*
 * Gives the raw device item its destructor out of line.
 */
#include "Platform/ScanEngine/CRawDeviceItem.h"

CRawDeviceItem::~CRawDeviceItem() {}
