#pragma once
// For the sources of a plug-in only: the host table the agent handed over at load time, and the
// init entry every plug-in exports (SKERRO_PLUGIN_DEFINE_INIT once per library, which also defines
// the table's pointer). The pointer is the library's own (hidden, no unique symbol), so the
// library can be unloaded; the agent may load the library again on another thread, so it is atomic.
#include <atomic>

#include "Platform/Loadable/Interface/PluginHost.h"

namespace PluginSide
{
extern std::atomic<IPluginHost*> g_pHost __attribute__((visibility("hidden")));
// The host table; set before the agent calls any other entry.
inline IPluginHost& Host() { return *g_pHost.load(std::memory_order_acquire); }
}  // namespace PluginSide

#define SKERRO_PLUGIN_DEFINE_INIT()                                                                        \
    std::atomic<IPluginHost*> PluginSide::g_pHost{nullptr};                                                \
    SKERRO_PLUGIN_EXPORT uint32_t SkerroPluginInit(uint32_t uHostVersion, IPluginHost* pHost)             \
    {                                                                                                      \
        if (uHostVersion == kSkerroPluginInterfaceVersion && pHost)                                        \
            PluginSide::g_pHost.store(pHost, std::memory_order_release);                                   \
        return kSkerroPluginInterfaceVersion;                                                              \
    }
