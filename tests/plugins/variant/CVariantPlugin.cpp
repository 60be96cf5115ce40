// Plug-ins that break the loading contract, for the loader tests (never installed beside the
// programs). Both have a snapshot backup manager factory that makes nothing, so a loader that
// called it would answer Win32 8. Built twice:
//   NO_INIT        without "SkerroPluginInit";
//   OTHER_VERSION  its init answers another interface version (and keeps no table).
#include "Platform/Loadable/Interface/SnapBackupManager.h"

#if defined(SKERRO_VARIANT_OTHER_VERSION)
SKERRO_PLUGIN_EXPORT uint32_t SkerroPluginInit(uint32_t, IPluginHost*)
{
    return kSkerroPluginInterfaceVersion + 1;
}
#endif

SKERRO_PLUGIN_EXPORT ISnapBackupManager* GetSnapBackupManager()
{
    return nullptr;
}
