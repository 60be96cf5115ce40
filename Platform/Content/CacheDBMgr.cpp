#include "Platform/Content/CacheDBMgr.h"

const char* const CacheDBMgr::kMoniker = "%CacheDatabase%";

bool CacheDBMgr::IsCacheDBMoniker(const std::string& path)
{
    return path == kMoniker;
}
