#pragma once
#include <list>
#include <map>
#include <memory>
#include <string>

#include "Base/CZuError.h"

// A manager of the snapshots the agent takes itself, so that the scan reads its content in one
// consistent state: native snapshots of volumes, or snapshots of GPFS filesets. Implementations
// live in the plug-in library "BrindleNativeSnapManager" (lib<name>.so, found by CZuLibrary),
// whose exported factories "GetBrindleNativeSnapManager" (volumes) and "GetGpfsSnapManager"
// (GPFS filesets) each make a new manager of the plug-in interface
// (Platform/Loadable/Interface/NativeSnapManager.h), handed out inside a CNativeSnapManagerPlugin.
// The library stays loaded while a manager it made is alive.
class CBrindleNativeSnapManager
{
public:
    virtual ~CBrindleNativeSnapManager() {}

    // Takes (and mounts) a snapshot of every listed path: volume mount points, or fileset
    // junction paths for the GPFS manager.
    virtual CZuError CreateSnapshots(const std::list<std::string>& listPaths) = 0;
    // Unmounts and releases the snapshots this manager took.
    virtual CZuError UnmountSnapshots() = 0;
    // For every snapped path, the folder its snapshot is mounted on.
    virtual std::map<std::string, std::string> GetSnapshotMap() = 0;
    // True when the manager froze that path for data classification.
    virtual bool IsDCFreeze(const std::string& /*strPath*/) { return false; }
    // Prepares the manager: the snapshot-information file and the snapshot-map file it keeps,
    // and the folder below which it mounts the snapshots.
    virtual CZuError Initialize(bool bDataClassification, const std::string& strSnapInfoFile,
                                const std::string& strSnapMapInfoFile, const std::string& strMountFolder) = 0;
    // The text of the manager's last failure.
    virtual std::string GetLastErrorMessage() = 0;

    // The names the archiving scan uses for the same operations: plain forwarders, so that one
    // plug-in (one slot order) serves every caller.
    CZuError SnapMountPoints(const std::list<std::string>& listPaths) { return CreateSnapshots(listPaths); }
    CZuError UnmountSnaps() { return UnmountSnapshots(); }
    std::map<std::string, std::string> GetSnapPathMap() { return GetSnapshotMap(); }
    std::string GetLastErrorText() { return GetLastErrorMessage(); }

    // Load the plug-in library and make a manager: the volume manager, or the GPFS manager. The
    // pointer is emptied first. Errors: the library's load or look-up error, Win32 1287 when the
    // entry's address is null, Win32 8 when the factory makes no manager.
    static CZuError getInstance(std::shared_ptr<CBrindleNativeSnapManager>& ptrManager);
    static CZuError getGpfsInstance(std::shared_ptr<CBrindleNativeSnapManager>& ptrManager);

    // The names the plug-in contract fixes.
    static constexpr const char* kLibraryName = "BrindleNativeSnapManager";
    static constexpr const char* kNativeFactory = "GetBrindleNativeSnapManager";
    static constexpr const char* kGpfsFactory = "GetGpfsSnapManager";
};

typedef std::shared_ptr<CBrindleNativeSnapManager> CBrindleNativeSnapManagerPtr;
