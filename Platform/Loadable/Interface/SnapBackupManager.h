#pragma once
// The snapshot backup manager library "SnapBackupManager": after SkerroPluginInit, its entries
// "GetSnapBackupManager" and "GetDBSnapBackupManager" (the database application types) each make
// a new manager (null when they cannot), owned and deleted by the agent. The operations are those
// of the agent's KhSnapBackupManager, with plain values in place of the agent's types.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Platform/Loadable/Interface/PluginHost.h"

class ISnapBackupManager
{
public:
    typedef std::map<std::string, std::string> StringMap;

    virtual ~ISnapBackupManager() = default;
    virtual void SetCatalogJob(bool bCatalog) = 0;
    virtual void SetJobId(int64_t llJobId) = 0;
    virtual void SetSubclientResultsFolder(const std::string& strFolder) = 0;
    virtual void SetStowkeepName(const std::string& strName) = 0;
    virtual void SetJobToken(const std::string& strToken) = 0;
    virtual void SetBackupType(uint64_t ullBackupType) = 0;
    virtual SPluginError InitSnapJob(int64_t llSnapJobId, uint32_t uRealmsetId, const std::string& strApplicationId) = 0;
    // strSnapInformation: the snapshot information of the catalog's file-name factory.
    virtual SPluginError SaveSnapInfo(const std::string& strSnapInformation) = 0;
    virtual SPluginError MountSnapshots() = 0;
    virtual SPluginError UnmountSnapshots() = 0;
    virtual StringMap& GetMountPathMap() = 0;
    virtual StringMap& GetSourceToSnapMap() = 0;
    virtual SPluginError GetSnapArchFileSourcePathMap(StringMap& mapSourceToArchiveFile) = 0;
    virtual SPluginError GetArchvieIDForSourcePath(const std::string& strSourcePath, uint64_t& ullArchiveFileId) = 0;
    virtual SPluginError GetSnapMetadataForPath(const std::string& strLocalPath, std::string& strMountPath,
                                                std::string& strMetadata, bool& bFlexGroup, bool& bVolumeFromIndex,
                                                int64_t& llValue) = 0;
    virtual void GetRawDeviceList(std::list<std::string>& listDevices) = 0;
    // Each snapshot: its source, where it is mounted, its mount options and flags.
    virtual void GetVolumeInfoList(std::vector<SPluginSnapVolume>& vecVolumes) = 0;
    // The secondary copy of a local path's snapshot: its metadata text and control host; both are
    // left as they were when the path has none.
    virtual SPluginError GetSnapEngineInfo(const std::string& strLocalPath, std::string& strSecondaryMetadata,
                                           int32_t& nControlHostId) = 0;
    virtual void SetMultiNodeJob(bool bMultiNode) = 0;
    virtual uint8_t IsFlexGroup(int64_t llSnapJobId, int64_t llJobId) = 0;
};

extern "C" typedef ISnapBackupManager* (*PFN_GetSnapBackupManager)();
