#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/CZuError.h"
#include "Platform/Storage/SMVolumeInfo.h"
#include "Scan/SnapDiff/NetAppSecondarySnapInfo.h"

class CFileNameFactory;

// The storage-snapshot engine as the snapshot jobs see it: it registers a snapshot job, mounts
// and unmounts that job's snapshots, tells where each source path's snapshot is mounted and which
// archive file holds it, and saves its own snapshot information after a catalog. The
// implementation lives in the plug-in library "SnapBackupManager" (lib<name>.so, found by
// CZuLibrary), whose exported factories "GetSnapBackupManager" and "GetDBSnapBackupManager" (the
// database application types 22 and 80) each make a new manager of the plug-in interface
// (Platform/Loadable/Interface/SnapBackupManager.h), handed out inside a CSnapBackupManagerPlugin.
//
// Job ids and archive-file ids are 64-bit throughout. Slots 2, 8 and 15 have no caller and are kept.
class KhSnapBackupManager
{
public:
    typedef std::map<std::string, std::string> StringMap;

    virtual ~KhSnapBackupManager() {}

    // 1: true for a catalog (snap) phase, false for a backup copy.
    virtual void SetCatalogJob(bool bCatalog) = 0;
    virtual void Reserved2() {}
    // 3: the running job (not the snapshot job).
    virtual void SetJobId(int64_t llJobId) = 0;
    virtual void SetSubclientResultsFolder(const std::string& strFolder) = 0;
    virtual void SetStowkeepName(const std::string& strName) = 0;
    virtual void SetJobToken(const std::string& strToken) = 0;
    virtual void SetBackupType(uint64_t ullBackupType) = 0;
    virtual void Reserved8() {}
    // 9: registers the snapshot job whose snapshots the phase uses.
    virtual CZuError InitSnapJob(int64_t llSnapJobId, uint32_t uRealmsetId, const std::string& strApplicationId) = 0;
    // 10: saves the manager's own snapshot information after a successful catalog.
    virtual CZuError SaveSnapInfo(std::shared_ptr<CFileNameFactory> ptrFileNameFactory) = 0;
    virtual CZuError MountSnapshots() = 0;
    virtual CZuError UnmountSnapshots() = 0;
    // 13: source mount path -> local path where its snapshot is mounted (empty until mounted).
    virtual StringMap& GetMountPathMap() = 0;
    // 14: source volume -> its snapshot.
    virtual StringMap& GetSourceToSnapMap() = 0;
    virtual void Reserved15() {}
    // 16: source path -> archive-file id in decimal.
    virtual CZuError GetSnapArchFileSourcePathMap(StringMap& mapSourceToArchiveFile) = 0;
    // 17: Win32 1168 when the source path has no archive file.
    virtual CZuError GetArchvieIDForSourcePath(const std::string& strSourcePath, uint64_t& ullArchiveFileId) = 0;
    // 18: the snapshot metadata of a local path (used by the catalogs of changed-file lists):
    // where the path's snapshot is mounted, its metadata text, whether its volume is a FlexGroup,
    // whether the volume is to be taken from the index, and a value for the SnapDiff engine.
    // Empty outputs mean no metadata.
    virtual CZuError GetSnapMetadataForPath(const std::string& strLocalPath, std::string& strMountPath,
                                            std::string& strMetadata, bool& bFlexGroup, bool& bVolumeFromIndex,
                                            int64_t& llValue) = 0;
    // 19: sources that are block or character devices.
    virtual void GetRawDeviceList(std::list<std::string>& listDevices) = 0;
    virtual void GetVolumeInfoList(std::vector<SMVolumeInfo>& vecVolumes) = 0;
    // 21: the secondary (replica) copy of a local path's snapshot (engine 3 SnapDiff catalogs);
    // the record is left as it was when the path has none.
    virtual CZuError GetSnapEngineInfo(const std::string& strLocalPath, NetAppSecondarySnapInfo& secondary) = 0;
    virtual void SetMultiNodeJob(bool bMultiNode) = 0;
    // 23: 1 when the job's volume is a FlexGroup.
    virtual uint8_t IsFlexGroup(int64_t llSnapJobId, int64_t llJobId) = 0;

    // Loads the plug-in and makes a manager: the database entry for application types 22 and 80,
    // the ordinary entry otherwise. Errors: the library's load or look-up error; 6 "GetAddress
    // return SUCCESS but function handle is NULL"; 8 when the entry makes no manager. The pointer
    // is emptied first.
    static CZuError getInstance(std::shared_ptr<KhSnapBackupManager>& ptrManager, uint32_t uAppType = 0);
    // The same from a given library file (tests load variants of the plug-in).
    static CZuError getInstanceFrom(const std::string& strLibraryFile, std::shared_ptr<KhSnapBackupManager>& ptrManager,
                                    uint32_t uAppType);
    // The entry getInstance calls for an application type.
    static const char* EntryFor(uint32_t uAppType);

    static constexpr const char* kLibraryName = "SnapBackupManager";
    static constexpr const char* kFactory = "GetSnapBackupManager";
    static constexpr const char* kDBFactory = "GetDBSnapBackupManager";
};

typedef std::shared_ptr<KhSnapBackupManager> KhSnapBackupManagerPtr;
