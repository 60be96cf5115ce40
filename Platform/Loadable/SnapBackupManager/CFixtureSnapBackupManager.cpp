// The snapshot backup manager stand-in, built as "libSnapBackupManager.so" and loaded by name at
// run time. The storage's snapshots of a snapshot job are the folders that "skerro-admin snapshot
// take" copied into the agent home (CSnapJobFixture): InitSnapJob reads that job's fixture,
// MountSnapshots hands out the map from each source path to its snapshot folder (the snapshot is
// read where it lies; nothing is mounted), and SaveSnapInfo records the catalog beside the
// fixture. The SnapDiff metadata of a path, its secondary copy and the FlexGroup answer come from
// the storage array's fixture (CFilerFixture). Every call is journaled for the process's job as "SnapMgr::<call>", and any call that
// returns an error fails when the job's script names it. The library works through the symbols
// of the program that loads it.
#include <string>

#include "Base/CAtomicFileWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Platform/Filer/CFilerFixture.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/Storage/CSnapJobFixture.h"
#include "Scan/CFileNameFactory.h"
#include "Scan/KhSnapBackupManager.h"

namespace
{
class CFixtureSnapBackupManager : public KhSnapBackupManager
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
        Note("SetSubclientResultsFolder", CJobJournal::Quote(strFolder));
    }
    void SetStowkeepName(const std::string& strName) override { Note("SetStowkeepName", CJobJournal::Quote(strName)); }
    void SetJobToken(const std::string&) override { Note("SetJobToken", "\"*\""); }
    void SetBackupType(uint64_t ullBackupType) override { Note("SetBackupType", std::to_string(ullBackupType)); }

    CZuError InitSnapJob(int64_t llSnapJobId, uint32_t uRealmsetId, const std::string& strApplicationId) override
    {
        CZuError error = Journal("InitSnapJob", std::to_string(llSnapJobId) + " " + std::to_string(uRealmsetId) + " " +
                                                    CJobJournal::Quote(strApplicationId));
        if (error.IsError())
            return error;
        error = CSnapJobFixture::Load(llSnapJobId, m_fixture);
        if (error.IsError())
            return error.Push(FXLOC);
        m_llSnapJobId = llSnapJobId;
        m_mapSourceToSnap.clear();
        for (const CSnapJobFixture::SVolume& volume : m_fixture.volumes)
            m_mapSourceToSnap[volume.strSource] = volume.strSnapshot;
        return CZuError::Success();
    }

    CZuError SaveSnapInfo(std::shared_ptr<CFileNameFactory> ptrFileNameFactory) override
    {
        CZuError error = Journal("SaveSnapInfo", CJobJournal::Quote(ptrFileNameFactory ? ptrFileNameFactory->GetSnapInformation() : ""));
        if (error.IsError())
            return error;
        if (m_llSnapJobId <= 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "SaveSnapInfo called before InitSnapJob");
        std::string text = "catalog " + std::to_string(m_llJobId ? m_llJobId : CJobJournal::GetCurrentJobId()) + "\n";
        for (const auto& entry : m_mapMounted)
            text += entry.first + "\t" + entry.second + "\n";
        error = CAtomicFileWriter::WriteWholeFile(CSnapJobFixture::FolderOf(m_llSnapJobId) + "/snapinfo.txt", text, 0640);
        if (error.IsError())
            return error.Push(FXLOC);
        return CZuError::Success();
    }

    CZuError MountSnapshots() override
    {
        CZuError error = Journal("MountSnapshots", std::to_string(m_mapSourceToSnap.size()));
        if (error.IsError())
            return error;
        if (m_llSnapJobId <= 0)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kFunctionFailed, "MountSnapshots called before InitSnapJob");
        m_mapMounted = m_mapSourceToSnap;
        return CZuError::Success();
    }

    CZuError UnmountSnapshots() override
    {
        CZuError error = Journal("UnmountSnapshots", std::to_string(m_mapMounted.size()));
        if (error.IsError())
            return error;
        m_mapMounted.clear();
        return CZuError::Success();
    }

    StringMap& GetMountPathMap() override { return m_mapMounted; }
    StringMap& GetSourceToSnapMap() override { return m_mapSourceToSnap; }

    CZuError GetSnapArchFileSourcePathMap(StringMap& mapSourceToArchiveFile) override
    {
        CZuError error = Journal("GetSnapArchFileSourcePathMap", "");
        if (error.IsError())
            return error;
        for (const CSnapJobFixture::SVolume& volume : m_fixture.volumes)
            mapSourceToArchiveFile[volume.strSource] = std::to_string(volume.ullArchiveFileId);
        return CZuError::Success();
    }

    CZuError GetArchvieIDForSourcePath(const std::string& strSourcePath, uint64_t& ullArchiveFileId) override
    {
        CZuError error = Journal("GetArchvieIDForSourcePath", CJobJournal::Quote(strSourcePath));
        if (error.IsError())
            return error;
        for (const CSnapJobFixture::SVolume& volume : m_fixture.volumes)
        {
            if (volume.strSource == strSourcePath && volume.ullArchiveFileId != 0)
            {
                ullArchiveFileId = volume.ullArchiveFileId;
                return CZuError::Success();
            }
        }
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No archive file holds [%s]", strSourcePath.c_str());
    }

    CZuError GetSnapMetadataForPath(const std::string& strLocalPath, std::string& strMountPath, std::string& strMetadata,
                                    bool& bFlexGroup, bool& bVolumeFromIndex, int64_t& llValue) override
    {
        CZuError error = Journal("GetSnapMetadataForPath", CJobJournal::Quote(strLocalPath));
        if (error.IsError())
            return error;
        const CFilerFixture::SFileSystem* pFileSystem = nullptr;
        std::string strSourceMount;
        error = FindPath(strLocalPath, strMountPath, strSourceMount, pFileSystem);
        if (error.IsError())
        {
            strMountPath.clear();
            return error;
        }
        // The array-side path of the mounted source folder.
        const std::string strBelow = strSourceMount.substr(pFileSystem->strSource.size());
        strMetadata = CFilerFixture::MetadataText(*pFileSystem, pFileSystem->primary, CFilerFixture::SnapshotName(m_llSnapJobId),
                                                  pFileSystem->primary.strPath + strBelow);
        bFlexGroup = pFileSystem->bFlexGroup;
        bVolumeFromIndex = pFileSystem->bVolumeFromIndex;
        llValue = 0;
        return CZuError::Success();
    }

    void GetRawDeviceList(std::list<std::string>& listDevices) override
    {
        Note("GetRawDeviceList", "");
        listDevices.assign(m_fixture.rawDevices.begin(), m_fixture.rawDevices.end());
    }

    void GetVolumeInfoList(std::vector<SMVolumeInfo>& vecVolumes) override
    {
        Note("GetVolumeInfoList", "");
        vecVolumes.clear();
        for (const CSnapJobFixture::SVolume& volume : m_fixture.volumes)
            vecVolumes.emplace_back(volume.strSource, volume.strSnapshot, volume.strMountOptions, volume.uVolumeFlags);
    }

    CZuError GetSnapEngineInfo(const std::string& strLocalPath, NetAppSecondarySnapInfo& secondary) override
    {
        CZuError error = Journal("GetSnapEngineInfo", CJobJournal::Quote(strLocalPath));
        if (error.IsError())
            return error;
        const CFilerFixture::SFileSystem* pFileSystem = nullptr;
        std::string strMountPath;
        std::string strSourceMount;
        error = FindPath(strLocalPath, strMountPath, strSourceMount, pFileSystem);
        if (error.IsError())
            return error;
        if (!pFileSystem->bHasSecondary)
            return CZuError::Success();
        const std::string strBelow = strSourceMount.substr(pFileSystem->strSource.size());
        // The replica holds the same snapshot under its own array and file system.
        secondary.m_sSecondaryMetadata =
            CFilerFixture::MetadataText(*pFileSystem, pFileSystem->secondary, CFilerFixture::SnapshotName(m_llSnapJobId),
                                        pFileSystem->secondary.strPath + strBelow);
        secondary.m_nControlHostId = pFileSystem->nControlHostId;
        return CZuError::Success();
    }

    void SetMultiNodeJob(bool bMultiNode) override { Note("SetMultiNodeJob", bMultiNode ? "1" : "0"); }

    uint8_t IsFlexGroup(int64_t llSnapJobId, int64_t llJobId) override
    {
        Note("IsFlexGroup", std::to_string(llSnapJobId) + " " + std::to_string(llJobId));
        // The snapshot job of a catalog that names none is the job itself.
        const int64_t llSnapJob = llSnapJobId > 0 ? llSnapJobId : llJobId;
        CSnapJobFixture fixture;
        CFilerFixture filer;
        if (CSnapJobFixture::Load(llSnapJob, fixture).IsError() || CFilerFixture::Load(filer).IsError())
            return 0;
        for (const CSnapJobFixture::SVolume& volume : fixture.volumes)
        {
            const CFilerFixture::SFileSystem* pFileSystem = filer.FileSystemOf(volume.strSource);
            if (pFileSystem && (pFileSystem->bFlexGroup || !pFileSystem->bSnapDiff))
                return 1;
        }
        return 0;
    }

    // The first call of a manager names the entry that made it.
    void Created() { Note(m_bDatabase ? "GetDBSnapBackupManager" : "GetSnapBackupManager", ""); }

private:
    // The mounted snapshot that holds a local path, its source folder and the array's file system
    // of that source. Win32 1168 when no mounted snapshot or no file system holds it.
    CZuError FindPath(const std::string& strLocalPath, std::string& strMountPath, std::string& strSourceMount,
                      const CFilerFixture::SFileSystem*& pFileSystem)
    {
        for (const auto& entry : m_mapMounted)
        {
            if (FXPath::IsDescendantOf(strLocalPath, entry.second, true) && entry.second.size() > strMountPath.size())
            {
                strMountPath = entry.second;
                strSourceMount = entry.first;
            }
        }
        if (strMountPath.empty())
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No mounted snapshot holds [%s]", strLocalPath.c_str());
        CZuError error = CFilerFixture::Load(m_filer);
        if (error.IsError())
            return error.Push(FXLOC);
        pFileSystem = m_filer.FileSystemOf(strSourceMount);
        if (!pFileSystem)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kNotFound, "No file system of the storage array holds [%s]", strSourceMount.c_str());
        return CZuError::Success();
    }

    // Journals a call that cannot fail.
    void Note(const char* call, const std::string& fields)
    {
        const int64_t jobId = CJobJournal::GetCurrentJobId();
        if (jobId > 0)
            CJobJournal::RecordCall(jobId, std::string("SnapMgr::") + call, fields);
    }

    // Journals a call; the job's script makes it fail with its number and text.
    static CZuError Journal(const char* call, const std::string& fields)
    {
        return CJobJournal::RecordCurrentJobCall(std::string("SnapMgr::") + call, fields);
    }

    const bool m_bDatabase;
    int64_t m_llJobId = 0;
    int64_t m_llSnapJobId = 0;
    CSnapJobFixture m_fixture;
    StringMap m_mapSourceToSnap;
    StringMap m_mapMounted;
    CFilerFixture m_filer;
};

KhSnapBackupManager* Make(bool bDatabase)
{
    CFixtureSnapBackupManager* pManager = new (std::nothrow) CFixtureSnapBackupManager(bDatabase);
    if (pManager)
        pManager->Created();
    return pManager;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) KhSnapBackupManager* GetSnapBackupManager()
{
    return Make(false);
}

extern "C" __attribute__((visibility("default"))) KhSnapBackupManager* GetDBSnapBackupManager()
{
    return Make(true);
}
