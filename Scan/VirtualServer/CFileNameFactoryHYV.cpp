/*
 * Builds work-file names by putting the run's prefix and an underscore in front of the last path
 * component. Names fixed here go through Named, and through InFolder where a path in the results
 * folder is wanted. Names taken from the Unix factory go through Prefixed, which leaves their
 * folder part alone, while patterns stay bare names. DeleteSubclientFiles uses the same name
 * methods to find what to remove, so a changed name changes its cleanup too.
 */
#include "Scan/VirtualServer/CFileNameFactoryHYV.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXFile.h"

// The base receives the type and folder for the names it builds; the copies kept here serve
// DeleteSubclientFiles and the pattern without an argument.
CFileNameFactoryHYV::CFileNameFactoryHYV(uint32_t uBackupType, const std::string& strResultsFolder,
                                         const std::string& strPrefix)
    : CUnixFileNameFactory(uBackupType, strResultsFolder), m_uHYVBackupType(uBackupType),
      m_strHYVResultsFolder(strResultsFolder), m_strPrefix(strPrefix)
{
}

CFileNameFactoryHYV::~CFileNameFactoryHYV() {}

std::string CFileNameFactoryHYV::Named(const std::string& strName) const
{
    // An empty prefix still leaves the underscore, so "HYVDC.qdf" becomes "_HYVDC.qdf".
    return FXErrorUtil::Format("%s_%s", m_strPrefix.c_str(), strName.c_str());
}

std::string CFileNameFactoryHYV::Prefixed(const std::string& strPath) const
{
    const size_t slash = strPath.rfind('/');
    if (slash == std::string::npos)
        return Named(strPath);
    // The slash stays with the folder part. With prefix "vm1", "/res/a.qdf" has its last slash at
    // 4, so "/res/" is kept and the result is "/res/vm1_a.qdf".
    return strPath.substr(0, slash + 1) + Named(strPath.substr(slash + 1));
}

std::string CFileNameFactoryHYV::ConsolidatedDirChange(uint32_t /*uBackupType*/) const { return InFolder(Named("HYVDC.qdf")); }
std::string CFileNameFactoryHYV::ConsolidatedDirChangeTemp() const { return InFolder(Named("HYVDCTmp.qdf")); }
std::string CFileNameFactoryHYV::DiagnosticData() const { return InFolder(Named("HYVFilter.qdf")); }
// Has no folder, because both the numbered paths and the search pattern are built on it; changing
// it here keeps the two in step.
std::string CFileNameFactoryHYV::CollectFileBaseName() const { return Named("HYVCollect"); }

std::string CFileNameFactoryHYV::WorkUnitCollect(int n) const
{
    // With prefix "vm1" and n = 3 the name is "vm1_HYVCollect3.qdf", and InFolder then adds the
    // folder.
    return InFolder(FXErrorUtil::Format("%s%d.qdf", CollectFileBaseName().c_str(), n));
}

std::string CFileNameFactoryHYV::WorkUnitCollectNamePattern(uint32_t /*uBackupType*/) const
{
    // The star stands where WorkUnitCollect puts the number, so one pattern covers the collect
    // files of this prefix whatever their n.
    return CollectFileBaseName() + "*.qdf";
}

std::string CFileNameFactoryHYV::WorkUnitCollectNamePattern() const { return WorkUnitCollectNamePattern(m_uHYVBackupType); }
std::string CFileNameFactoryHYV::FailedItemsCollect() const { return InFolder(Named("HYVFailure.qdf")); }
std::string CFileNameFactoryHYV::ScanFailedItemsCollect() const { return InFolder(Named("HYV_scan_Failures.qdf")); }

CZuError CFileNameFactoryHYV::DeleteSubclientFiles()
{
    const char* const why = "stale work files of an earlier scan; a failed removal does not stop this one";
    // This pattern starts with the bare word, so a name such as "vm2_HYVCollect1.qdf" from a scan
    // with another prefix does not match it.
    FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(m_strHYVResultsFolder, "HYVCollect*", 0), FXLOC, why);
    FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(m_strHYVResultsFolder, WorkUnitCollectNamePattern(), 0), FXLOC, why);
    // CollectMap already gives the folder along with the name, so this call takes no separate
    // folder argument.
    FXErrorUtil::Ignore(FXFile::DeleteMatchingFiles(CollectMap(m_uHYVBackupType), 0), FXLOC, why);
    RemoveStaleMountConfig();
    return CZuError::Success();
}

// The class name before the call is needed here and in the methods below: without it each would
// call its own override and never return.
std::string CFileNameFactoryHYV::CollectMap(uint32_t uBackupType) const { return Prefixed(CUnixFileNameFactory::CollectMap(uBackupType)); }
std::string CFileNameFactoryHYV::SplitCollect(int nFirst, int nSecond) const { return Prefixed(CUnixFileNameFactory::SplitCollect(nFirst, nSecond)); }
std::string CFileNameFactoryHYV::WorkUnitDirChange(int n) const { return Prefixed(CUnixFileNameFactory::WorkUnitDirChange(n)); }
// A pattern is a bare name, so Named is enough; it relies on the Unix pattern having no folder,
// since the prefix goes at the very front.
std::string CFileNameFactoryHYV::WorkUnitDirChangeNamePattern() const { return Named(CUnixFileNameFactory::WorkUnitDirChangeNamePattern()); }
std::string CFileNameFactoryHYV::WorkUnitDirChangeTemp(int n) const { return Prefixed(CUnixFileNameFactory::WorkUnitDirChangeTemp(n)); }
std::string CFileNameFactoryHYV::WorkUnitDirChangeTempNamePattern() const { return Named(CUnixFileNameFactory::WorkUnitDirChangeTempNamePattern()); }
std::string CFileNameFactoryHYV::WorkUnitMonikerMapTemp() const { return Prefixed(CUnixFileNameFactory::WorkUnitMonikerMapTemp()); }
std::string CFileNameFactoryHYV::UsnTemp() const { return Prefixed(CUnixFileNameFactory::UsnTemp()); }
std::string CFileNameFactoryHYV::GetSnapInformation() const { return Prefixed(CUnixFileNameFactory::GetSnapInformation()); }
std::string CFileNameFactoryHYV::MountConfigFile() const { return Prefixed(CUnixFileNameFactory::MountConfigFile()); }
std::string CFileNameFactoryHYV::MonikerAbsoultPathMappingFile() const { return Prefixed(CUnixFileNameFactory::MonikerAbsoultPathMappingFile()); }
std::string CFileNameFactoryHYV::SyncContentFile() const { return Prefixed(CUnixFileNameFactory::SyncContentFile()); }
std::string CFileNameFactoryHYV::MonikerHookFile() const { return Prefixed(CUnixFileNameFactory::MonikerHookFile()); }
std::string CFileNameFactoryHYV::ConsolidatedIPhotoDB(uint32_t uBackupType) const { return Prefixed(CUnixFileNameFactory::ConsolidatedIPhotoDB(uBackupType)); }
std::string CFileNameFactoryHYV::ConsolidatedIPhotoDBTmp() const { return Prefixed(CUnixFileNameFactory::ConsolidatedIPhotoDBTmp()); }
std::string CFileNameFactoryHYV::HadoopNodeMapFile() const { return Prefixed(CUnixFileNameFactory::HadoopNodeMapFile()); }
std::string CFileNameFactoryHYV::GetPreScanFileName() const { return Prefixed(CUnixFileNameFactory::GetPreScanFileName()); }
std::string CFileNameFactoryHYV::GetContentFile() const { return Prefixed(CUnixFileNameFactory::GetContentFile()); }
