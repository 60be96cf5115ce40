#pragma once
// The native-snapshot manager library "BrindleNativeSnapManager": after SkerroPluginInit, its
// entries "GetBrindleNativeSnapManager" (volumes) and "GetGpfsSnapManager" (GPFS filesets) each make
// a new manager (null when they cannot), owned and deleted by the agent. The operations are those of
// the agent's CBrindleNativeSnapManager.
#include <list>
#include <map>
#include <string>

#include "Platform/Loadable/Interface/PluginHost.h"

class INativeSnapManager
{
public:
    virtual ~INativeSnapManager() = default;
    // Takes (and mounts) a snapshot of every listed path: volume mount points, or fileset
    // junction paths for the GPFS manager.
    virtual SPluginError CreateSnapshots(const std::list<std::string>& listPaths) = 0;
    virtual SPluginError UnmountSnapshots() = 0;
    // For every snapped path, the folder its snapshot is mounted on.
    virtual std::map<std::string, std::string> GetSnapshotMap() = 0;
    virtual bool IsDCFreeze(const std::string& strPath) = 0;
    virtual SPluginError Initialize(bool bDataClassification, const std::string& strSnapInfoFile,
                                    const std::string& strSnapMapInfoFile, const std::string& strMountFolder) = 0;
    virtual std::string GetLastErrorMessage() = 0;
};

extern "C" typedef INativeSnapManager* (*PFN_GetNativeSnapManager)();
