/*
 * Gives the comparison callback its destructor and a default answer for folders held by both
 * indexes: not supported, which lets the comparison go on.
 */
#include "Platform/ScanEngine/CPathCacheFlatFileIndexCompareCallback.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"

CPathCacheFlatFileIndexCompareCallback::~CPathCacheFlatFileIndexCompareCallback() {}

CZuError CPathCacheFlatFileIndexCompareCallback::OnInBothIndexes(const std::string& /*strPath*/, CPathCacheNode& /*node1*/,
                                                                 CPathCacheNode& /*node2*/)
{
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotSupported);
}
