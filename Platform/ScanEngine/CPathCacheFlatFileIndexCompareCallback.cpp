#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"

#include "Base/FXErrorUtil.h"

CPathCacheFlatFileIndexCompareCallback::~CPathCacheFlatFileIndexCompareCallback() {}

CZuError CPathCacheFlatFileIndexCompareCallback::OnInBothIndexes(const std::string& /*strPath*/, CPathCacheNode& /*node1*/,
                                                                 CPathCacheNode& /*node2*/)
{
    return FXErrorUtil::ErrorWin32(FXLOC, 50);
}
