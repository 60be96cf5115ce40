#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Scan/Unix/CUnixFileNameFactory.h"

// Work-file names of the virtual-server file scan. Several scans of different virtual machines
// share one subclient results folder, so every name this factory gives begins with the run's
// prefix and an underscore: the scan's own files ("<prefix>_HYVDC.qdf", "<prefix>_HYVDCTmp.qdf",
// "<prefix>_HYVCollect<n>.qdf", "<prefix>_HYVFilter.qdf", "<prefix>_HYVFailure.qdf",
// "<prefix>_HYV_scan_Failures.qdf") and every name it takes from the Unix factory (split
// configuration, per-group dir-change files, mount configuration and the rest), so that two
// scans with different prefixes never touch each other's files. The names do not depend on the
// backup type. Immutable once built.
class CFileNameFactoryHYV : public CUnixFileNameFactory
{
public:
    CFileNameFactoryHYV(uint32_t uBackupType, const std::string& strResultsFolder, const std::string& strPrefix);
    ~CFileNameFactoryHYV() override;

    using CUnixFileNameFactory::CollectMap;
    std::string ConsolidatedDirChange(uint32_t uBackupType) const override;
    std::string ConsolidatedDirChangeTemp() const override;
    std::string DiagnosticData() const override;
    std::string WorkUnitCollect(int n) const override;
    std::string WorkUnitCollectNamePattern() const override;
    std::string CollectFileBaseName() const override;
    std::string FailedItemsCollect() const override;
    std::string ScanFailedItemsCollect() const override;
    // Removes, in the results folder and ignoring every result: "HYVCollect*", this prefix's
    // collect files, and this prefix's split configuration. Always success.
    CZuError DeleteSubclientFiles() override;
    std::string WorkUnitCollectNamePattern(uint32_t uBackupType) const override;

    // The Unix factory's names, prefixed.
    std::string CollectMap(uint32_t uBackupType) const override;
    std::string SplitCollect(int nFirst, int nSecond) const override;
    std::string WorkUnitDirChange(int n) const override;
    std::string WorkUnitDirChangeNamePattern() const override;
    std::string WorkUnitDirChangeTemp(int n) const override;
    std::string WorkUnitDirChangeTempNamePattern() const override;
    std::string WorkUnitMonikerMapTemp() const override;
    std::string UsnTemp() const override;
    std::string GetSnapInformation() const override;
    std::string MountConfigFile() const override;
    std::string MonikerAbsoultPathMappingFile() const override;
    std::string SyncContentFile() const override;
    std::string MonikerHookFile() const override;
    std::string ConsolidatedIPhotoDB(uint32_t uBackupType) const override;
    std::string ConsolidatedIPhotoDBTmp() const override;
    std::string HadoopNodeMapFile() const override;
    std::string GetPreScanFileName() const override;
    std::string GetContentFile() const override;

    const std::string& GetPrefix() const { return m_strPrefix; }

private:
    // "<prefix>_<name>" (a bare name or pattern).
    std::string Named(const std::string& strName) const;
    // A path of the Unix factory with its last component prefixed.
    std::string Prefixed(const std::string& strPath) const;

    uint32_t m_uHYVBackupType;
    std::string m_strHYVResultsFolder;
    std::string m_strPrefix;
};

typedef std::shared_ptr<CFileNameFactoryHYV> CFileNameFactoryHYVPtr;
