// The snapshot backup manager stand-in, built as "libSnapBackupManager.so" and loaded by name at
// run time. The storage's snapshots of a snapshot job are the folders that "skerro-admin snapshot
// take" copied into the agent home (CSnapJobFixture): InitSnapJob reads that job's fixture,
// MountSnapshots hands out the map from each source path to its snapshot folder (the snapshot is
// read where it lies; nothing is mounted), and SaveSnapInfo records the catalog beside the
// fixture. The SnapDiff metadata of a path, its secondary copy and the FlexGroup answer come from
// the storage array's fixture. Every call is journaled for the process's job as "SnapMgr::<call>",
// and any call that returns an error fails when the job's script names it. The fixtures, the
// journal and the files are the agent's, reached only through the host table of
// Platform/Loadable/Interface.
#include <new>
#include <string>

#include "Base/FXWin32Error.h"
#include "Platform/Loadable/Interface/PluginSide.h"
#include "Platform/Loadable/Interface/SnapBackupManager.h"

using PluginSide::Host;

SKERRO_PLUGIN_DEFINE_INIT()

namespace
{
class CFixtureSnapBackupManager : public ISnapBackupManager
{
public:
    explicit CFixtureSnapBackupManager(bool bDatabase) : m_bDatabase(bDatabase) {}

    void SetCatalogJob(bool bCatalog) override { Note("SetCatalogJob", bCatalog ? "1" : "0"); }
    void SetJobId(int64_t llJobId) override
    {
        m_llJobId = llJobId;
        Note("SetJobId", std::to_string(llJobId));
    }
    void SetSubclientResultsFolder(const std::string& strFolder) override
    {
        Note("SetSubclientResultsFolder", Host().Quote(strFolder));
    }
    void SetStowkeepName(const std::string& strName) override { Note("SetStowkeepName", Host().Quote(strName)); }
    void SetJobToken(const std::string&) override { Note("SetJobToken", "\"*\""); }
    void SetBackupType(uint64_t ullBackupType) override { Note("SetBackupType", std::to_string(ullBackupType)); }

    SPluginError InitSnapJob(int64_t llSnapJobId, uint32_t uRealmsetId, const std::string& strApplicationId) override
    {
        SPluginError error = Journal("InitSnapJob", std::to_string(llSnapJobId) + " " + std::to_string(uRealmsetId) + " " +
                                                    Host().Quote(strApplicationId));
        if (error.IsError())
            return error;
        error = Host().LoadSnapJob(llSnapJobId, m_fixture);
        if (error.IsError())
            return error;
        m_llSnapJobId = llSnapJobId;
        m_mapSourceToSnap.clear();
        for (const SPluginSnapVolume& volume : m_fixture.volumes)
            m_mapSourceToSnap[volume.strSource] = volume.strSnapshot;
        return SPluginError::Success();
    }

    SPluginError SaveSnapInfo(const std::string& strSnapInformation) override
    {
        SPluginError error = Journal("SaveSnapInfo", Host().Quote(strSnapInformation));
        if (error.IsError())
            return error;
        if (m_llSnapJobId <= 0)
            return SPluginError::Win32(FXWin32::kFunctionFailed, "SaveSnapInfo called before InitSnapJob");
        std::string text = "catalog " + std::to_string(m_llJobId ? m_llJobId : Host().CurrentJobId()) + "\n";
        for (const auto& entry : m_mapMounted)
            text += entry.first + "\t" + entry.second + "\n";
        error = Host().WriteWholeFile(Host().SnapJobFolder(m_llSnapJobId) + "/snapinfo.txt", text, 0640);
        if (error.IsError())
            return error;
        return SPluginError::Success();
    }

    SPluginError MountSnapshots() override
    {
        SPluginError error = Journal("MountSnapshots", std::to_string(m_mapSourceToSnap.size()));
        if (error.IsError())
            return error;
        if (m_llSnapJobId <= 0)
            return SPluginError::Win32(FXWin32::kFunctionFailed, "MountSnapshots called before InitSnapJob");
        m_mapMounted = m_mapSourceToSnap;
        return SPluginError::Success();
    }

    SPluginError UnmountSnapshots() override
    {
        SPluginError error = Journal("UnmountSnapshots", std::to_string(m_mapMounted.size()));
        if (error.IsError())
            return error;
        m_mapMounted.clear();
        return SPluginError::Success();
    }

    StringMap& GetMountPathMap() override { return m_mapMounted; }
    StringMap& GetSourceToSnapMap() override { return m_mapSourceToSnap; }

    SPluginError GetSnapArchFileSourcePathMap(StringMap& mapSourceToArchiveFile) override
    {
        SPluginError error = Journal("GetSnapArchFileSourcePathMap", "");
        if (error.IsError())
            return error;
        for (const SPluginSnapVolume& volume : m_fixture.volumes)
            mapSourceToArchiveFile[volume.strSource] = std::to_string(volume.ullArchiveFileId);
        return SPluginError::Success();
    }

    SPluginError GetArchvieIDForSourcePath(const std::string& strSourcePath, uint64_t& ullArchiveFileId) override
    {
        SPluginError error = Journal("GetArchvieIDForSourcePath", Host().Quote(strSourcePath));
        if (error.IsError())
            return error;
        for (const SPluginSnapVolume& volume : m_fixture.volumes)
        {
            if (volume.strSource == strSourcePath && volume.ullArchiveFileId != 0)
            {
                ullArchiveFileId = volume.ullArchiveFileId;
                return SPluginError::Success();
            }
        }
        return SPluginError::Win32(FXWin32::kNotFound, "No archive file holds [" + strSourcePath + "]");
    }

    SPluginError GetSnapMetadataForPath(const std::string& strLocalPath, std::string& strMountPath, std::string& strMetadata,
                                    bool& bFlexGroup, bool& bVolumeFromIndex, int64_t& llValue) override
    {
        SPluginError error = Journal("GetSnapMetadataForPath", Host().Quote(strLocalPath));
        if (error.IsError())
            return error;
        SPluginFileSystem fileSystem;
        std::string strSourceMount;
        error = FindPath(strLocalPath, strMountPath, strSourceMount, fileSystem);
        if (error.IsError())
        {
            strMountPath.clear();
            return error;
        }
        // The array-side path of the mounted source folder.
        const std::string strBelow = strSourceMount.substr(fileSystem.strSource.size());
        strMetadata = Host().FilerMetadataText(fileSystem, false, Host().FilerSnapshotName(m_llSnapJobId),
                                               fileSystem.primary.strPath + strBelow);
        bFlexGroup = fileSystem.bFlexGroup;
        bVolumeFromIndex = fileSystem.bVolumeFromIndex;
        llValue = 0;
        return SPluginError::Success();
    }

    void GetRawDeviceList(std::list<std::string>& listDevices) override
    {
        Note("GetRawDeviceList", "");
        listDevices.assign(m_fixture.rawDevices.begin(), m_fixture.rawDevices.end());
    }

    void GetVolumeInfoList(std::vector<SPluginSnapVolume>& vecVolumes) override
    {
        Note("GetVolumeInfoList", "");
        vecVolumes = m_fixture.volumes;
    }

    SPluginError GetSnapEngineInfo(const std::string& strLocalPath, std::string& strSecondaryMetadata,
                                   int32_t& nControlHostId) override
    {
        SPluginError error = Journal("GetSnapEngineInfo", Host().Quote(strLocalPath));
        if (error.IsError())
            return error;
        SPluginFileSystem fileSystem;
        std::string strMountPath;
        std::string strSourceMount;
        error = FindPath(strLocalPath, strMountPath, strSourceMount, fileSystem);
        if (error.IsError())
            return error;
        if (!fileSystem.bHasSecondary)
            return SPluginError::Success();
        const std::string strBelow = strSourceMount.substr(fileSystem.strSource.size());
        // The replica holds the same snapshot under its own array and file system.
        strSecondaryMetadata = Host().FilerMetadataText(fileSystem, true, Host().FilerSnapshotName(m_llSnapJobId),
                                                        fileSystem.secondary.strPath + strBelow);
        nControlHostId = fileSystem.nControlHostId;
        return SPluginError::Success();
    }

    void SetMultiNodeJob(bool bMultiNode) override { Note("SetMultiNodeJob", bMultiNode ? "1" : "0"); }

    uint8_t IsFlexGroup(int64_t llSnapJobId, int64_t llJobId) override
    {
        Note("IsFlexGroup", std::to_string(llSnapJobId) + " " + std::to_string(llJobId));
        // The snapshot job of a catalog that names none is the job itself.
        const int64_t llSnapJob = llSnapJobId > 0 ? llSnapJobId : llJobId;
        SPluginSnapJob fixture;
        bool bSupported = false;
        uint32_t uFailure = 0;
        if (Host().LoadSnapJob(llSnapJob, fixture).IsError() || Host().FilerFacts("", bSupported, uFailure).IsError())
            return 0;
        for (const SPluginSnapVolume& volume : fixture.volumes)
        {
            SPluginFileSystem fileSystem;
            bool bFound = false;
            if (Host().FilerFileSystemOf(volume.strSource, fileSystem, bFound).IsError())
                return 0;
            if (bFound && (fileSystem.bFlexGroup || !fileSystem.bSnapDiff))
                return 1;
        }
        return 0;
    }

    // The first call of a manager names the entry that made it.
    void Created() { Note(m_bDatabase ? "GetDBSnapBackupManager" : "GetSnapBackupManager", ""); }

private:
    // The mounted snapshot that holds a local path, its source folder and the array's file system
    // of that source. Win32 1168 when no mounted snapshot or no file system holds it.
    SPluginError FindPath(const std::string& strLocalPath, std::string& strMountPath, std::string& strSourceMount,
                          SPluginFileSystem& fileSystem)
    {
        for (const auto& entry : m_mapMounted)
        {
            if (Host().IsDescendantOf(strLocalPath, entry.second, true) && entry.second.size() > strMountPath.size())
            {
                strMountPath = entry.second;
                strSourceMount = entry.first;
            }
        }
        if (strMountPath.empty())
            return SPluginError::Win32(FXWin32::kNotFound, "No mounted snapshot holds [" + strLocalPath + "]");
        bool bFound = false;
        SPluginError error = Host().FilerFileSystemOf(strSourceMount, fileSystem, bFound);
        if (error.IsError())
            return error;
        if (!bFound)
            return SPluginError::Win32(FXWin32::kNotFound, "No file system of the storage array holds [" + strSourceMount + "]");
        return SPluginError::Success();
    }

    // Journals a call that cannot fail.
    void Note(const char* call, const std::string& fields)
    {
        const int64_t jobId = Host().CurrentJobId();
        if (jobId > 0)
            Host().RecordCall(jobId, std::string("SnapMgr::") + call, fields, nullptr, nullptr);
    }

    // Journals a call; the job's script makes it fail with its number and text.
    static SPluginError Journal(const char* call, const std::string& fields)
    {
        return Host().RecordCurrentJobCall(std::string("SnapMgr::") + call, fields);
    }

    const bool m_bDatabase;
    int64_t m_llJobId = 0;
    int64_t m_llSnapJobId = 0;
    SPluginSnapJob m_fixture;
    StringMap m_mapSourceToSnap;
    StringMap m_mapMounted;
};

ISnapBackupManager* Make(bool bDatabase)
{
    CFixtureSnapBackupManager* pManager = new (std::nothrow) CFixtureSnapBackupManager(bDatabase);
    if (pManager)
        pManager->Created();
    return pManager;
}
}  // namespace

SKERRO_PLUGIN_EXPORT ISnapBackupManager* GetSnapBackupManager()
{
    return Make(false);
}

SKERRO_PLUGIN_EXPORT ISnapBackupManager* GetDBSnapBackupManager()
{
    return Make(true);
}
