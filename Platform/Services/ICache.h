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

// The client-cache library's manager and entry: Platform/Loadable/Interface/ClientCache.h
// (CClientCacheLoader hands out its caches inside a CClientCachePlugin).
