/*
 * Makes snapshot managers out of a plug-in library. getInstance turns the library's plain name
 * into a file name and hands over to getInstanceFrom, which picks the exported entry by
 * application type and lets the plug-in factory fill the caller's pointer. An error gains a source
 * location at each level on its way up.
 */
#include "Scan/KhSnapBackupManager.h"

#include "Platform/PluginHost/CPluginFactory.h"
#include "Scan/CSnapBackupManagerPlugin.h"

const char* KhSnapBackupManager::EntryFor(uint32_t uAppType)
{
    // Type 80 gives "GetDBSnapBackupManager"; the default type 0 gives "GetSnapBackupManager".
    return (uAppType == 22 || uAppType == 80) ? kDBFactory : kFactory;
}

CZuError KhSnapBackupManager::getInstance(std::shared_ptr<KhSnapBackupManager>& ptrManager, uint32_t uAppType)
{
    CZuError error = getInstanceFrom(CZuLibrary::GetLibraryNameForName(kLibraryName), ptrManager, uAppType);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError KhSnapBackupManager::getInstanceFrom(const std::string& strLibraryFile,
                                              std::shared_ptr<KhSnapBackupManager>& ptrManager, uint32_t uAppType)
{
    const char* pszEntry = EntryFor(uAppType);
    CZuError error = MakeFromPluginFactory<ISnapBackupManager, CSnapBackupManagerPlugin>(
        strLibraryFile, pszEntry, 6, "GetAddress return SUCCESS but function handle is NULL",
        FXErrorUtil::Format("[%s] made no snapshot backup manager", pszEntry), ptrManager);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
