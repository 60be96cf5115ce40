#pragma once
#include <cstdint>
#include <memory>

#include "Base/CZuError.h"

class ICache;

// The client cache of a subclient, from the client-cache library loaded by name ("QDClientCache",
// entry "getCacheManagerInstance"). The library stays loaded for the rest of the process once a
// cache was had: the cache's code lives in it. Win32 774 when the library, its entry, the manager
// or the cache cannot be had ("Failed to load %s.", "Failed to find getInstance in %s.",
// "Unable to get client cache manager object", "Unable to get client cache object").
class CClientCacheLoader
{
public:
    static CZuError Load(uint32_t uApplicationNumber, std::shared_ptr<ICache>& ptrCache);
};
