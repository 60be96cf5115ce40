/*
 * Builds the names of a scan job's work files and clears away those an earlier job left in the
 * same folder. Getters that answer a path inside the folder join m_strResultsFolder with a fixed
 * or numbered name through InFolder. DeleteSubclientFiles takes part of its paths and patterns
 * from the same virtual getters, so a subclass that renames such a file also changes what gets
 * removed. It matches by name alone and cannot tell old files from new, so it has to run before
 * the job writes its own.
 */
#include "Scan/CFileNameFactory.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Platform/Content/WellKnownFolder.h"
#include "Scan/CMountConfigFile.h"

CFileNameFactory::CFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder)
    : m_uBackupType(uBackupType), m_strResultsFolder(strResultsFolder)
{
}

CFileNameFactory::~CFileNameFactory() {}

std::string CFileNameFactory::InFolder(const std::string& strName) const
{
    // Append changes its first argument in place, so it gets a copy and the folder field stays as
    // it is for the next getter.
    std::string path = m_strResultsFolder;
    FXPath::Append(path, strName, 0);
    return path;
}

std::string CFileNameFactory::CollectMap(uint32_t /*uBackupType*/) const { return InFolder("split_config"); }

std::string CFileNameFactory::ConsolidatedDirChange(uint32_t uBackupType) const
{
    return DirChangeImage(uBackupType);
}

std::string CFileNameFactory::DirChangeImage(uint32_t uBackupType) const
{
    // IsFull takes 0 as the factory's own type: in a factory made with 1, both 0 and 1 give
    // DCTot.qdf, while 2 gives DCInc.qdf.
    return InFolder(IsFull(uBackupType) ? "DCTot.qdf" : "DCInc.qdf");
}

std::string CFileNameFactory::ChangeStore(uint32_t uBackupType) const
{
    return InFolder(uBackupType == 1 ? "DirChangeFull.db" : "DirChangeIncremental.db");
}

std::string CFileNameFactory::ConsolidatedDirChangeTemp() const { return InFolder("DCTmp.qdf"); }
std::string CFileNameFactory::DiagnosticData() const { return InFolder("FilterTot.qdf"); }
std::string CFileNameFactory::SplitCollect(int /*nFirst*/, int /*nSecond*/) const { return InFolder("split_config"); }

std::string CFileNameFactory::WorkUnitDirChange(int n) const
{
    // The number is padded to at least four digits: 7 gives DirChange_0007.qdf and 12345 gives
    // DirChange_12345.qdf. The pattern below fits both.
    return InFolder(FXErrorUtil::Format("DirChange_%04d.qdf", n));
}

std::string CFileNameFactory::WorkUnitDirChangeFolder() const { return m_strResultsFolder; }
// As a glob this also covers the temporary names: DirChange_0007_temp.qdf fits DirChange_*.qdf.
// Code that wants finished files only has to tell the two apart.
std::string CFileNameFactory::WorkUnitDirChangeNamePattern() const { return "DirChange_*.qdf"; }

std::string CFileNameFactory::WorkUnitDirChangeTemp(int n) const
{
    return InFolder(FXErrorUtil::Format("DirChange_%04d_temp.qdf", n));
}

std::string CFileNameFactory::WorkUnitDirChangeTempFolder() const { return m_strResultsFolder; }
std::string CFileNameFactory::WorkUnitDirChangeTempNamePattern() const { return "DirChange_*_temp.qdf"; }

std::string CFileNameFactory::WorkUnitCollect(int n) const
{
    // There is no padding here: with type 1, unit 3 is NumColTot3.qdf and unit 12 is
    // NumColTot12.qdf, which sorts before it as text.
    return InFolder(FXErrorUtil::Format("%s%d.qdf", CollectFileBaseName().c_str(), n));
}

std::string CFileNameFactory::WorkUnitCollectFolder() const { return m_strResultsFolder; }

std::string CFileNameFactory::WorkUnitCollectNamePattern() const
{
    // The stems are spelled out here and again in CollectFileBaseName. Change both together, or
    // WorkUnitCollect builds names that DeleteSubclientFiles does not find.
    return m_uBackupType == 1 ? "NumColTot*.qdf" : "NumColInc*.qdf";
}

std::string CFileNameFactory::CollectFileBaseName() const { return m_uBackupType == 1 ? "NumColTot" : "NumColInc"; }
std::string CFileNameFactory::WorkUnitMonikerMapFolder() const { return m_strResultsFolder; }
std::string CFileNameFactory::WorkUnitMonikerMapTemp() const { return InFolder(WellKnownFolder::kMappingFileName); }
std::string CFileNameFactory::UsnTemp() const { return InFolder("cjfile.tmp"); }
std::string CFileNameFactory::FailedItemsCollect() const { return InFolder("Failures.qdf"); }
std::string CFileNameFactory::ScanFailedItemsCollect() const { return InFolder("scan_Failures.qdf"); }

CZuError CFileNameFactory::DeleteSubclientFiles()
{
    // Every entry is tried, whatever an earlier one gave. Matching takes only files of the given
    // folder (never a folder, never a link's target); a missing file is no failure.
    //
    // The images, collect files and split configuration of the last job must go: one left in
    // place would be read as this job's own. The first such failure is returned.
    CZuError first;
    // Keeps the first error, under a message of its own, and lets the removals go on; later errors
    // are dropped.
    auto keep = [&first](CZuError error) {
        if (error.IsError() && !first.IsError())
            first = error.Push(FXLOC, "Cannot remove a work file of the previous job");
    };
    keep(FXFile::DeleteMatchingFiles(WorkUnitDirChangeFolder(), WorkUnitDirChangeNamePattern(), 0));
    keep(FXFile::DeleteMatchingFiles(WorkUnitDirChangeTempFolder(), WorkUnitDirChangeTempNamePattern(), 0));
    keep(FXFile::DeleteMatchingFiles(WorkUnitCollectFolder(), WorkUnitCollectNamePattern(), 0));
    for (const std::string& path : {ConsolidatedDirChangeTemp(), DiagnosticData(), CollectMap()})
        keep(FXFile::DeleteMatchingFiles(path, 0));
    // These names are fixed, unlike the getters above: FilterTot.qdf goes even when a subclass
    // gives DiagnosticData another name.
    for (const char* name : {"CollectTot.qdf", "CollectInc.qdf", "FilterTot.qdf"})
        keep(FXFile::DeleteMatchingFiles(m_strResultsFolder, name, 0));

    // Leftovers that no step of a job reads: one that stays only takes space.
    FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(UsnTemp(), 0), FXLOC, "a leftover nothing reads");
    static const char* const kLeftovers[] = {"FilterInc.qdf",   "CIdxDone.qdf",         "ContentMap.qdf",
                                             "SCFilesCol.qdf",  "OnlineCIUNCPaths.qdf", "*_SiloVolCommitOngoing.qdf",
                                             "moniker.sent",    "NutanixNativeSnap*"};
    for (const char* name : kLeftovers)
        FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(m_strResultsFolder, name, 0), FXLOC,
                            "a leftover nothing reads");
    RemoveStaleMountConfig();
    return first;
}

void CFileNameFactory::RemoveStaleMountConfig() const
{
    // A failure ends in Ignore and so does not reach the result of DeleteSubclientFiles.
    FXErrorUtil::Ignore(CMountConfigFile::RemoveIfStale(MountConfigFile(), ScanFailedItemsCollect()), FXLOC,
                        "an earlier job's file no step of this job reads");
}

std::string CFileNameFactory::GetSnapInformation() const { return InFolder("reusecollect.qdf"); }
std::string CFileNameFactory::MountConfigFile() const { return InFolder("MountConfig.xml"); }
std::string CFileNameFactory::MonikerAbsoultPathMappingFile() const { return InFolder("USER_MONIKER_ABSMAP.qdf"); }
std::string CFileNameFactory::SyncContentFile() const { return InFolder("SyncContent.qdf"); }
std::string CFileNameFactory::MonikerHookFile() const { return InFolder("monikers.sent"); }

std::string CFileNameFactory::ConsolidatedIPhotoDB(uint32_t uBackupType) const
{
    return InFolder(IsFull(uBackupType) ? "QdIPhotoDBTot.db" : "QdIPhotoDBInc.db");
}

std::string CFileNameFactory::ConsolidatedIPhotoDBTmp() const { return InFolder("QdIPhotoDBTmp.db"); }
std::string CFileNameFactory::HadoopNodeMapFile() const { return InFolder("HadoopNodeMap.qdf"); }
std::string CFileNameFactory::GetPreScanFileName() const { return InFolder("PreScan.txt"); }
std::string CFileNameFactory::GetContentFile() const { return InFolder("ScanView.txt"); }
// Hands out the field itself, not a copy: writing through the reference moves the paths built
// afterwards, and doing so while another thread runs a getter is a data race.
std::string& CFileNameFactory::GetResultsFolderForSubclient() { return m_strResultsFolder; }
std::string CFileNameFactory::FileExtentBackupInfoFile() const { return InFolder("FileExtentBackupInfo.qdf"); }
