/*
 * Passes snapshot operations on to the plug-in's manager and turns each returned plug-in error
 * into a CZuError through CPluginHost::FromPluginError, tagged with the place of the call. Most
 * arguments go through unchanged; the work lies where the agent's types differ from the plain
 * values the plug-in takes, as with the file name factory, the volume list and the secondary
 * snapshot data. No state is kept here besides the manager itself.
 */
#include "Scan/CSnapBackupManagerPlugin.h"

#include "Platform/PluginHost/CPluginHost.h"
#include "Scan/CFileNameFactory.h"

CZuError CSnapBackupManagerPlugin::InitSnapJob(int64_t llSnapJobId, uint32_t uRealmsetId, const std::string& strApplicationId)
{
    return CPluginHost::FromPluginError(m_ptrManager->InitSnapJob(llSnapJobId, uRealmsetId, strApplicationId), FXLOC);
}

CZuError CSnapBackupManagerPlugin::SaveSnapInfo(std::shared_ptr<CFileNameFactory> ptrFileNameFactory)
{
    // The plug-in takes only the text, not the factory. A null factory is allowed and sends an
    // empty string.
    return CPluginHost::FromPluginError(
        m_ptrManager->SaveSnapInfo(ptrFileNameFactory ? ptrFileNameFactory->GetSnapInformation() : std::string()), FXLOC);
}

CZuError CSnapBackupManagerPlugin::MountSnapshots() { return CPluginHost::FromPluginError(m_ptrManager->MountSnapshots(), FXLOC); }

CZuError CSnapBackupManagerPlugin::UnmountSnapshots() { return CPluginHost::FromPluginError(m_ptrManager->UnmountSnapshots(), FXLOC); }

CZuError CSnapBackupManagerPlugin::GetSnapArchFileSourcePathMap(StringMap& mapSourceToArchiveFile)
{
    return CPluginHost::FromPluginError(m_ptrManager->GetSnapArchFileSourcePathMap(mapSourceToArchiveFile), FXLOC);
}

CZuError CSnapBackupManagerPlugin::GetArchvieIDForSourcePath(const std::string& strSourcePath, uint64_t& ullArchiveFileId)
{
    return CPluginHost::FromPluginError(m_ptrManager->GetArchvieIDForSourcePath(strSourcePath, ullArchiveFileId), FXLOC);
}

CZuError CSnapBackupManagerPlugin::GetSnapMetadataForPath(const std::string& strLocalPath, std::string& strMountPath,
                                                          std::string& strMetadata, bool& bFlexGroup, bool& bVolumeFromIndex,
                                                          int64_t& llValue)
{
    // The output arguments are the caller's own variables, so their content should be relied on
    // only when the returned error is success.
    return CPluginHost::FromPluginError(
        m_ptrManager->GetSnapMetadataForPath(strLocalPath, strMountPath, strMetadata, bFlexGroup, bVolumeFromIndex, llValue), FXLOC);
}

// Collects the plug-in's plain records in a local vector and rebuilds them as SMVolumeInfo. The
// caller's list is replaced, not extended, and since nothing is returned a failure cannot be told
// from an empty list.
void CSnapBackupManagerPlugin::GetVolumeInfoList(std::vector<SMVolumeInfo>& vecVolumes)
{
    std::vector<SPluginSnapVolume> volumes;
    m_ptrManager->GetVolumeInfoList(volumes);
    vecVolumes.clear();
    for (const SPluginSnapVolume& volume : volumes)
        vecVolumes.emplace_back(volume.strSource, volume.strSnapshot, volume.strMountOptions, volume.uVolumeFlags);
}

// Hands the plug-in two fields of the structure to fill; the others keep what the caller had in
// them.
CZuError CSnapBackupManagerPlugin::GetSnapEngineInfo(const std::string& strLocalPath, NetAppSecondarySnapInfo& secondary)
{
    return CPluginHost::FromPluginError(
        m_ptrManager->GetSnapEngineInfo(strLocalPath, secondary.m_sSecondaryMetadata, secondary.m_nControlHostId), FXLOC);
}
