#pragma once
// The client-cache library "QDClientCache": after SkerroPluginInit, its entry
// "getCacheManagerInstance" gives its manager (the library's own, never deleted), which makes the
// cache of a subclient (owned and deleted by the agent). The operations are those of the agent's
// ICache.
#include <cstdint>

#include "Platform/Loadable/Interface/PluginHost.h"

class IClientCache
{
public:
    virtual ~IClientCache() = default;
    // Win32 1168 when the entry holds no value (the output is then left as it was).
    virtual SPluginError GetValue(uint32_t uItem, uint64_t& ullValue) = 0;
    virtual SPluginError SetValue(uint32_t uItem, uint64_t ullValue) = 0;
};

class IClientCacheManager
{
public:
    // The cache of one subclient (null on failure).
    virtual SPluginError GetCache(uint32_t uSubclientId, IClientCache*& pCache) = 0;

protected:
    ~IClientCacheManager() = default;
};

extern "C" typedef IClientCacheManager* (*PFN_GetClientCacheManager)();
