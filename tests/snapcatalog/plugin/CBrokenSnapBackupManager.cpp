// Snapshot backup manager plug-ins that break the factory contract, for the loader tests (never
// installed beside the programs). Built twice:
//   NULL_ENTRY    "GetSnapBackupManager" resolves to a null address, "GetDBSnapBackupManager" is missing;
//   NULL_MANAGER  both entries exist and make no manager.
#include "Platform/Loadable/Interface/PluginSide.h"
#include "Platform/Loadable/Interface/SnapBackupManager.h"

SKERRO_PLUGIN_DEFINE_INIT()

#if defined(SKERRO_BROKEN_NULL_ENTRY)
extern "C" {
typedef ISnapBackupManager* (*FGetSnapBackupManager)();
static FGetSnapBackupManager ResolveNothing()
{
    return nullptr;
}
__attribute__((visibility("default"), ifunc("ResolveNothing"))) ISnapBackupManager* GetSnapBackupManager();
}
#else
extern "C" __attribute__((visibility("default"))) ISnapBackupManager* GetSnapBackupManager()
{
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) ISnapBackupManager* GetDBSnapBackupManager()
{
    return nullptr;
}
#endif
