// Snapshot backup manager plug-ins that break the factory contract, for the loader tests (never
// installed beside the programs). Built twice:
//   NULL_ENTRY    "GetSnapBackupManager" resolves to a null address, "GetDBSnapBackupManager" is missing;
//   NULL_MANAGER  both entries exist and make no manager.
#include "Scan/KhSnapBackupManager.h"

#if defined(SKERRO_BROKEN_NULL_ENTRY)
extern "C" {
static void* ResolveNothing()
{
    return nullptr;
}
__attribute__((visibility("default"), ifunc("ResolveNothing"))) KhSnapBackupManager* GetSnapBackupManager();
}
#else
extern "C" __attribute__((visibility("default"))) KhSnapBackupManager* GetSnapBackupManager()
{
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) KhSnapBackupManager* GetDBSnapBackupManager()
{
    return nullptr;
}
#endif
