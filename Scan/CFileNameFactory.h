#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"

// Names of the work files a scan job keeps in its subclient results folder. A backup type of 1
// selects the full ("Tot") form of the level-dependent names, every other value the non-full
// ("Inc") form. Getters answer a path (the folder joined with a name), the folder itself, or a
// bare name or glob pattern. All getters are virtual so that job kinds can rename single files.
// The getters only read the two fields and may run on several threads at once.
class CFileNameFactory
{
public:
    CFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder);
    virtual ~CFileNameFactory();

    virtual std::string CollectMap(uint32_t uBackupType) const;
    virtual std::string ConsolidatedDirChange(uint32_t uBackupType) const;
    // The earlier states of the two roads a file-system backup takes (the agent setting
    // nUseSQLiteDirchange): the dir-change images "DCTot.qdf" (full) and "DCInc.qdf", and the
    // SQLite change stores "DirChangeFull.db" and "DirChangeIncremental.db".
    std::string DirChangeImage(uint32_t uBackupType) const;
    std::string ChangeStore(uint32_t uBackupType) const;
    virtual std::string ConsolidatedDirChangeTemp() const;
    virtual std::string DiagnosticData() const;
    virtual std::string SplitCollect(int nFirst, int nSecond) const;
    virtual std::string WorkUnitDirChange(int n) const;
    virtual std::string WorkUnitDirChangeFolder() const;
    virtual std::string WorkUnitDirChangeNamePattern() const;
    virtual std::string WorkUnitDirChangeTemp(int n) const;
    virtual std::string WorkUnitDirChangeTempFolder() const;
    virtual std::string WorkUnitDirChangeTempNamePattern() const;
    virtual std::string WorkUnitCollect(int n) const;
    virtual std::string WorkUnitCollectFolder() const;
    virtual std::string WorkUnitCollectNamePattern() const;
    virtual std::string CollectFileBaseName() const;
    virtual std::string WorkUnitMonikerMapFolder() const;
    virtual std::string WorkUnitMonikerMapTemp() const;
    virtual std::string UsnTemp() const;
    virtual std::string FailedItemsCollect() const;
    virtual std::string ScanFailedItemsCollect() const;
    // Removes the work files of an earlier job of the subclient. Every override runs
    // RemoveStaleMountConfig after its removals (itself or through the factory it derives from):
    // a mount file that names a collect file it removed goes with it.
    virtual CZuError DeleteSubclientFiles();
    virtual std::string GetSnapInformation() const;
    virtual std::string MountConfigFile() const;
    virtual std::string MonikerAbsoultPathMappingFile() const;
    virtual std::string SyncContentFile() const;
    virtual std::string MonikerHookFile() const;
    virtual std::string ConsolidatedIPhotoDB(uint32_t uBackupType) const;
    virtual std::string ConsolidatedIPhotoDBTmp() const;
    virtual std::string HadoopNodeMapFile() const;
    virtual std::string GetPreScanFileName() const;
    virtual std::string GetContentFile() const;
    virtual std::string& GetResultsFolderForSubclient();

    // CollectMap with the factory's own backup type (a subclass's override applies).
    std::string CollectMap() const { return CollectMap(m_uBackupType); }
    std::string FileExtentBackupInfoFile() const;

    uint32_t GetBackupType() const { return m_uBackupType; }

protected:
    // The results folder joined with a name.
    std::string InFolder(const std::string& strName) const;
    bool IsFull(uint32_t uBackupType) const { return (uBackupType == 0 ? m_uBackupType : uBackupType) == 1; }
    // The earlier job's mount file, when it names a file that is gone, and the failure list read
    // with it (CMountConfigFile::RemoveIfStale): no step of this job reads them, and this job
    // writes its own at its end. A removal that fails is logged.
    void RemoveStaleMountConfig() const;

    uint32_t m_uBackupType;
    std::string m_strResultsFolder;
};

typedef std::shared_ptr<CFileNameFactory> CFileNameFactoryPtr;
