#pragma once
#include <cstdint>
#include <memory>

#include "Base/CZuError.h"

// A client cache of the client-cache library (loaded at run time as "QDClientCache"): numbered
// entries of a subclient's cached values (39: time of the last migration-assistant backup,
// 41: true-up done for a direct-to-cloud laptop backup).
class ICache
{
public:
    virtual ~ICache() {}
    // Win32 1168 when the entry holds no value (the output is then left as it was).
    virtual CZuError GetValue(uint32_t uItem, uint64_t& ullValue) = 0;
    virtual CZuError SetValue(uint32_t uItem, uint64_t ullValue) = 0;
};

// The client-cache library's manager ("getCacheManagerInstance", no arguments, gives it).
class ICacheManager
{
public:
    virtual ~ICacheManager() {}
    // The cache of one subclient (the output stays empty on failure).
    virtual CZuError GetCache(uint32_t uSubclientId, std::shared_ptr<ICache>& ptrCache) = 0;
};

// The entry function of the client-cache library.
typedef ICacheManager* (*PFN_GetCacheManagerInstance)();
