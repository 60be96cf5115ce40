#include "Scan/Unix/CUnixMultiStreamExtentSplitCollectFiles.h"

#include "Scan/CNotBuiltError.h"

CUnixMultiStreamExtentSplitCollectFiles::~CUnixMultiStreamExtentSplitCollectFiles() {}

CZuError CUnixMultiStreamExtentSplitCollectFiles::Run()
{
    return CNotBuiltError::Make(FXLOC, "CUnixMultiStreamExtentSplitCollectFiles", 8);
}
