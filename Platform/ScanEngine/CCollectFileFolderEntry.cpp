/*
 * Anchors the folder entry's out-of-line destructor, which does no work itself.
 */
#include "Platform/ScanEngine/CCollectFileFolderEntry.h"

CCollectFileFolderEntry::~CCollectFileFolderEntry() {}
