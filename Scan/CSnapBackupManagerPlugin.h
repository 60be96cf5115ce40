/*
 * Adapts a plug-in manager to the interface the snapshot jobs call. Simple setters and getters are
 * forwarded inline, while operations that can fail or need a type converted are implemented in the
 * source file. The wrapper holds nothing but the pointer, so job ids, folders and tokens live in
 * the plug-in's manager, and all calls on one wrapper act on that same manager.
 */
#pragma once
#include <memory>

#include "Platform/Loadable/Interface/SnapBackupManager.h"
#include "Scan/KhSnapBackupManager.h"

// The snapshot backup manager the snapshot jobs use, over a manager of the plug-in library
// "SnapBackupManager" (owned): every operation is the plug-in's, its plain values turned into
// the agent's types and its errors into CZuError.
class CSnapBackupManagerPlugin final : public KhSnapBackupManager
{
public:
    // Takes over the pointer, which the caller must not delete afterwards. It must not be null,
    // since the methods use it without a test.
    explicit CSnapBackupManagerPlugin(ISnapBackupManager* pManager) : m_ptrManager(pManager) {}

    // This setter and those below return nothing, so a value the plug-in does not accept cannot be
    // reported from here.
    void SetCatalogJob(bool bCatalog) override { m_ptrManager->SetCatalogJob(bCatalog); }
    void SetJobId(int64_t llJobId) override { m_ptrManager->SetJobId(llJobId); }
    void SetSubclientResultsFolder(const std::string& strFolder) override { m_ptrManager->SetSubclientResultsFolder(strFolder); }
    void SetStowkeepName(const std::string& strName) override { m_ptrManager->SetStowkeepName(strName); }
    void SetJobToken(const std::string& strToken) override { m_ptrManager->SetJobToken(strToken); }
    void SetBackupType(uint64_t ullBackupType) override { m_ptrManager->SetBackupType(ullBackupType); }
    CZuError InitSnapJob(int64_t llSnapJobId, uint32_t uRealmsetId, const std::string& strApplicationId) override;
    CZuError SaveSnapInfo(std::shared_ptr<CFileNameFactory> ptrFileNameFactory) override;
    CZuError MountSnapshots() override;
    CZuError UnmountSnapshots() override;
    // Both map getters hand on the plug-in's reference, not a copy, so a caller that changes the
    // map changes the one the plug-in gave out.
    StringMap& GetMountPathMap() override { return m_ptrManager->GetMountPathMap(); }
    StringMap& GetSourceToSnapMap() override { return m_ptrManager->GetSourceToSnapMap(); }
    CZuError GetSnapArchFileSourcePathMap(StringMap& mapSourceToArchiveFile) override;
    CZuError GetArchvieIDForSourcePath(const std::string& strSourcePath, uint64_t& ullArchiveFileId) override;
    CZuError GetSnapMetadataForPath(const std::string& strLocalPath, std::string& strMountPath, std::string& strMetadata,
                                    bool& bFlexGroup, bool& bVolumeFromIndex, int64_t& llValue) override;
    void GetRawDeviceList(std::list<std::string>& listDevices) override { m_ptrManager->GetRawDeviceList(listDevices); }
    void GetVolumeInfoList(std::vector<SMVolumeInfo>& vecVolumes) override;
    CZuError GetSnapEngineInfo(const std::string& strLocalPath, NetAppSecondarySnapInfo& secondary) override;
    void SetMultiNodeJob(bool bMultiNode) override { m_ptrManager->SetMultiNodeJob(bMultiNode); }
    uint8_t IsFlexGroup(int64_t llSnapJobId, int64_t llJobId) override { return m_ptrManager->IsFlexGroup(llSnapJobId, llJobId); }

private:
    // Deletes the manager together with the wrapper, and makes the wrapper impossible to copy, so
    // two of them cannot own one manager.
    std::unique_ptr<ISnapBackupManager> m_ptrManager;
};
