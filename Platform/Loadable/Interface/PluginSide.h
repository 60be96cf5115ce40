#pragma once
// For the sources of a plug-in only: the host table the agent handed over at load time, and the
// init entry every plug-in exports (SKERRO_PLUGIN_DEFINE_INIT once per library, which also defines
// the table's pointer). The pointer is the library's own (hidden, no unique symbol), so the
// library can be unloaded.
#include "Platform/Loadable/Interface/PluginHost.h"

namespace PluginSide
{
extern IPluginHost* g_pHost __attribute__((visibility("hidden")));
// The host table; set before the agent calls any other entry.
inline IPluginHost& Host() { return *g_pHost; }
}  // namespace PluginSide

#define SKERRO_PLUGIN_DEFINE_INIT()                                                                        \
    IPluginHost* PluginSide::g_pHost = nullptr;                                                            \
    SKERRO_PLUGIN_EXPORT uint32_t SkerroPluginInit(uint32_t uHostVersion, IPluginHost* pHost)             \
    {                                                                                                      \
        if (uHostVersion == kSkerroPluginInterfaceVersion && pHost)                                        \
            PluginSide::g_pHost = pHost;                                                                   \
        return kSkerroPluginInterfaceVersion;                                                              \
    }
