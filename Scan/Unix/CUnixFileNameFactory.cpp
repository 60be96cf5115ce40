#include "Scan/Unix/CUnixFileNameFactory.h"

#include "Base/FXFile.h"
#include "Platform/ScanEngine/CFileDiscarder.h"
#include "Base/FXPath.h"
#include "Base/TempFsUTF.h"
#include "Scan/Unix/FileShareAutoMount.h"

CUnixFileNameFactory::CUnixFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder)
    : CFileNameFactory(uBackupType, strResultsFolder)
{
}

CUnixFileNameFactory::~CUnixFileNameFactory() {}

std::string CUnixFileNameFactory::CollectMap(uint32_t /*uBackupType*/) const { return InFolder("split_config"); }
std::string CUnixFileNameFactory::ConsolidatedDirChangeTemp() const { return InFolder("DCTmp.qdf"); }
std::string CUnixFileNameFactory::DiagnosticData() const { return InFolder("FilterTot.qdf"); }
std::string CUnixFileNameFactory::SplitCollect(int, int) const { return InFolder("split_config"); }

std::string CUnixFileNameFactory::WorkUnitCollect(int n) const
{
    return InFolder(CollectFileBaseName() + std::to_string(n) + ".qdf");
}

std::string CUnixFileNameFactory::WorkUnitCollectNamePattern() const { return WorkUnitCollectNamePattern(m_uBackupType); }

std::string CUnixFileNameFactory::WorkUnitCollectNamePattern(uint32_t uBackupType) const
{
    return uBackupType == 1 ? "CollectTot*.qdf" : "CollectInc*.qdf";
}

std::string CUnixFileNameFactory::CollectFileBaseName() const { return m_uBackupType == 1 ? "CollectTot" : "CollectInc"; }
std::string CUnixFileNameFactory::FailedItemsCollect() const { return InFolder("Failures.qdf"); }
std::string CUnixFileNameFactory::ScanFailedItemsCollect() const { return InFolder("scan_Failures.qdf"); }
std::string CUnixFileNameFactory::GetSnapInformation() const { return InFolder("reusecollect.qdf"); }

CZuError CUnixFileNameFactory::DeleteSubclientFiles()
{
    // Best effort, in a fixed order; only files of the results folder itself are taken (never a
    // folder, never a link's target). The dir-change images and per-group dir-change files stay.
    const std::string& folder = m_strResultsFolder;
    auto remove = [&folder](const std::string& pattern) { FXFile::DeleteMatchingFiles(folder, pattern, 0); };
    // Collect files can be large: their removal goes on behind the scan.
    auto discard = [&folder](const std::string& pattern) { CFileDiscarder::Instance().DiscardMatching(folder, pattern); };
    remove("CollectTot.qdf");
    remove("CollectInc.qdf");
    remove("FilterTot.qdf");
    remove("FilterInc.qdf");
    if (m_uBackupType == 1)
    {
        // A full job also drops the last full job's collect and hard-link collect files.
        discard(WorkUnitCollectNamePattern(1));
        discard("H" + WorkUnitCollectNamePattern(1));
    }
    discard(WorkUnitCollectNamePattern(2));
    FXFile::DeleteMatchingFiles(CollectMap(m_uBackupType), 0);
    discard("H" + WorkUnitCollectNamePattern(2));
    static const char* const kNames[] = {
        "HCollect_split_config", "hardLinks*",        "split_config.orig", "CIdxDone.qdf",
        "ContentMap.qdf",        "SCFilesCol.qdf",    "OnlineCIUNCPaths.qdf", "*_SiloVolCommitOngoing.qdf",
        "DCFilesDB-*",           "GpfsMmPolicy*",     "GpfsMmApplyPolicy*", "GpfsCollect*",
        "QdIPhotoCollect*",      "QdIPhotoDBTmp*",    "CollectOD*",        "DCOD.qdf",
        "FailuresOD.qdf",        "restartMapOD",      "FileExtent*",       "FileExtentBackupInfo.qdf*",
        "LargeFailedFiles*"};
    for (const char* name : kNames)
        remove(name);
    return CZuError::Success();
}

std::string CUnixFileNameFactory::NativeSnapInfo() { return InFolder("nativeSnapInfo.qdf"); }
std::string CUnixFileNameFactory::NativeSnapMapInfo() { return InFolder("nativeSnapMapInfo.qdf"); }
std::string CUnixFileNameFactory::NativeSnapMapMountPath() { return FileShareAutoMount::getMountFolder(2); }
std::string CUnixFileNameFactory::FileShareAutoMountMapInfo() { return InFolder("AutoMountShareConfig.qdf"); }
std::string CUnixFileNameFactory::FileShareAutoMountPath() { return FileShareAutoMount::getMountFolder(); }
