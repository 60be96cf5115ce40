// A snapshot plug-in that breaks the factory contract: its volume factory makes no manager and it
// has no GPFS factory at all. The loader tests put it where the plug-in is looked for.
#include "Platform/Loadable/Interface/NativeSnapManager.h"
#include "Platform/Loadable/Interface/PluginSide.h"

SKERRO_PLUGIN_DEFINE_INIT()

extern "C" __attribute__((visibility("default"))) INativeSnapManager* GetBrindleNativeSnapManager()
{
    return nullptr;
}
