#pragma once
// For the sources of a plug-in only: the host table the agent handed over at load time, and the
// init entry every plug-in exports (SKERRO_PLUGIN_DEFINE_INIT once per library).
#include "Platform/Loadable/Interface/PluginHost.h"

namespace PluginSide
{
inline IPluginHost* g_pHost = nullptr;
// The host table; set before the agent calls any other entry.
inline IPluginHost& Host() { return *g_pHost; }
}  // namespace PluginSide

#define SKERRO_PLUGIN_DEFINE_INIT()                                                                        \
    SKERRO_PLUGIN_EXPORT uint32_t SkerroPluginInit(uint32_t uHostVersion, IPluginHost* pHost)             \
    {                                                                                                      \
        if (uHostVersion == kSkerroPluginInterfaceVersion && pHost)                                        \
            PluginSide::g_pHost = pHost;                                                                   \
        return kSkerroPluginInterfaceVersion;                                                              \
    }
