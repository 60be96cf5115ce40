/*
 * The virtual destructor lets a shared base pointer's type be tested with dynamic_cast.
 */
#include "Platform/ScanEngine/CCollectFileEntry.h"

CCollectFileEntry::~CCollectFileEntry() {}
