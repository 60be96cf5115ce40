#include "Platform/ScanEngine/CPathCacheFlatFileIndex.h"

CPathCacheFlatFileIndex::~CPathCacheFlatFileIndex() {}
