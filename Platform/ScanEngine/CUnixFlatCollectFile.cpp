/*
 * Holds the collect file's destructor, defined outside the header.
 */
#include "Platform/ScanEngine/CUnixFlatCollectFile.h"

CUnixFlatCollectFile::~CUnixFlatCollectFile() {}
