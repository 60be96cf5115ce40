#include "Scan/Unix/CUnixFileNameFactory.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"
#include "Base/FXPath.h"
#include "Platform/ScanEngine/CFileDiscarder.h"
#include "Scan/CPhaseWorkFiles.h"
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

uint32_t CUnixFileNameFactory::CatalogLevelOf(const std::vector<std::string>& vecNames)
{
    const std::string strIncremental = CUnixFileNameFactory(2, std::string()).CollectFileBaseName();
    for (const std::string& strName : vecNames)
        if (CPhaseWorkFiles::IsCollectFileName(strName, strIncremental))
            return 2;
    return 1;
}

std::string CUnixFileNameFactory::FailedItemsCollect() const { return InFolder("Failures.qdf"); }
std::string CUnixFileNameFactory::ScanFailedItemsCollect() const { return InFolder("scan_Failures.qdf"); }
std::string CUnixFileNameFactory::GetSnapInformation() const { return InFolder("reusecollect.qdf"); }

CZuError CUnixFileNameFactory::DeleteSubclientFiles()
{
    // In a fixed order, every removal tried whatever the others gave; only files of the results
    // folder itself are taken (never a folder, never a link's target). The dir-change images and
    // per-group dir-change files stay.
    //
    // The collect set (the collect and hard-link collect files, the split configurations, the
    // hard-link table) is read by the split, the merge and the backup phase: a file of it that
    // survives would be taken for this job's, so its removal must succeed (the first failure is
    // answered). Any other file is a leftover no step of this job reads.
    const std::string& folder = m_strResultsFolder;
    CZuError first;
    auto keep = [&first](const CZuError& error) {
        if (error.IsError() && !first.IsError())
            first = error;
    };
    auto removeStale = [&folder, &keep](const std::string& pattern) {
        keep(FXFile::DeleteMatchingFiles(folder, pattern, 0));
    };
    auto removeLeftover = [&folder](const std::string& pattern) {
        FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(folder, pattern, 0), FXLOC,
                            "a leftover of an earlier job that no step of this job reads");
    };
    // Collect files can be large: their removal goes on behind the scan.
    auto discard = [&folder, &keep](const std::string& pattern) {
        keep(CFileDiscarder::Instance().DiscardMatching(folder, pattern));
    };
    removeLeftover("CollectTot.qdf");
    removeLeftover("CollectInc.qdf");
    removeLeftover("FilterTot.qdf");
    removeLeftover("FilterInc.qdf");
    if (m_uBackupType == 1)
    {
        // A full job also drops the last full job's collect and hard-link collect files.
        discard(WorkUnitCollectNamePattern(1));
        discard("H" + WorkUnitCollectNamePattern(1));
    }
    discard(WorkUnitCollectNamePattern(2));
    keep(FXFile::DeleteMatchingFiles(CollectMap(m_uBackupType), 0));
    discard("H" + WorkUnitCollectNamePattern(2));
    // The hard-link split configuration is appended to, and the table is the split's input.
    removeStale("HCollect_split_config");
    removeStale("hardLinks*");
    static const char* const kLeftovers[] = {
        "split_config.orig",  "CIdxDone.qdf",     "ContentMap.qdf", "SCFilesCol.qdf",
        "OnlineCIUNCPaths.qdf", "*_SiloVolCommitOngoing.qdf",      "DCFilesDB-*",
        "GpfsMmPolicy*",      "GpfsMmApplyPolicy*", "GpfsCollect*", "QdIPhotoCollect*",
        "QdIPhotoDBTmp*",     "CollectOD*",       "DCOD.qdf",       "FailuresOD.qdf",
        "restartMapOD",       "FileExtent*",      "FileExtentBackupInfo.qdf*", "LargeFailedFiles*"};
    for (const char* name : kLeftovers)
        removeLeftover(name);
    RemoveStaleMountConfig();
    if (first.IsError())
        return first.Push(FXLOC, "A work file of an earlier job in [%s] cannot be removed", folder.c_str());
    return CZuError::Success();
}

std::string CUnixFileNameFactory::NativeSnapInfo() { return InFolder("nativeSnapInfo.qdf"); }
std::string CUnixFileNameFactory::NativeSnapMapInfo() { return InFolder("nativeSnapMapInfo.qdf"); }
std::string CUnixFileNameFactory::NativeSnapMapMountPath() { return FileShareAutoMount::getMountFolder(2); }
std::string CUnixFileNameFactory::FileShareAutoMountMapInfo() { return InFolder("AutoMountShareConfig.qdf"); }
std::string CUnixFileNameFactory::FileShareAutoMountPath() { return FileShareAutoMount::getMountFolder(); }
