/*
 * Holds the shared collect file's destructor, defined outside the header.
 */
#include "Platform/ScanEngine/CUnixThreadFlatCollectFile.h"

CUnixThreadFlatCollectFile::~CUnixThreadFlatCollectFile() {}
