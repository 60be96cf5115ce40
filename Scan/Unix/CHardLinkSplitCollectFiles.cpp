#include "Scan/Unix/CHardLinkSplitCollectFiles.h"

#include "Scan/CNotBuiltError.h"

CHardLinkSplitCollectFiles::~CHardLinkSplitCollectFiles() {}

CZuError CHardLinkSplitCollectFiles::Run() { return CNotBuiltError::Make(FXLOC, "CHardLinkSplitCollectFiles", 10); }
