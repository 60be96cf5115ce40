/*
 * Passes each operation on to the plug-in's manager with its arguments unchanged and converts the
 * result through CPluginHost::FromPluginError. Every call goes through m_ptrManager, so the
 * constructor must be given a manager that is not null.
 */
#include "Scan/Brindle/CNativeSnapManagerPlugin.h"

#include "Platform/PluginHost/CPluginHost.h"

CZuError CNativeSnapManagerPlugin::CreateSnapshots(const std::list<std::string>& listPaths)
{
    return CPluginHost::FromPluginError(m_ptrManager->CreateSnapshots(listPaths), FXLOC);
}

CZuError CNativeSnapManagerPlugin::UnmountSnapshots()
{
    return CPluginHost::FromPluginError(m_ptrManager->UnmountSnapshots(), FXLOC);
}

CZuError CNativeSnapManagerPlugin::Initialize(bool bDataClassification, const std::string& strSnapInfoFile,
                                              const std::string& strSnapMapInfoFile, const std::string& strMountFolder)
{
    return CPluginHost::FromPluginError(
        m_ptrManager->Initialize(bDataClassification, strSnapInfoFile, strSnapMapInfoFile, strMountFolder), FXLOC);
}
