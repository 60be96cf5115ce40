/*
 * Defines the destructor out of line; the members release themselves.
 */
#include "Platform/ScanEngine/CCollectFileFileEntry.h"

CCollectFileFileEntry::~CCollectFileFileEntry() {}
