#pragma once
#include <string>

// The client-side cache database of snapshot catalogs. Content naming its moniker
// ("%CacheDatabase%", exactly) makes the job a cache-database backup.
class CacheDBMgr
{
public:
    static const char* const kMoniker;
    static bool IsCacheDBMoniker(const std::string& path);
};
