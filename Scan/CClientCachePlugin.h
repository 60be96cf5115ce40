#pragma once
#include <memory>

#include "Platform/Loadable/Interface/ClientCache.h"
#include "Platform/Services/ICache.h"

// A client cache of the plug-in library "QDClientCache" (owned), its errors turned into CZuError.
class CClientCachePlugin final : public ICache
{
public:
    explicit CClientCachePlugin(IClientCache* pCache) : m_ptrCache(pCache) {}

    CZuError GetValue(uint32_t uItem, uint64_t& ullValue) override;
    CZuError SetValue(uint32_t uItem, uint64_t ullValue) override;

private:
    std::unique_ptr<IClientCache> m_ptrCache;
};
