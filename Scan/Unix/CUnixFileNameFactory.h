#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Scan/CFileNameFactory.h"

// Work-file names of the Unix file-system jobs: "CollectTot"/"CollectInc" collect files, a
// collect-file pattern per level, native-snapshot and auto-mount names, and the real path of the
// job-results directory when the agent home is a symbolic link.
class CUnixFileNameFactory : public CFileNameFactory
{
public:
    CUnixFileNameFactory(uint32_t uBackupType, const std::string& strResultsFolder);
    ~CUnixFileNameFactory() override;

    using CFileNameFactory::CollectMap;
    std::string CollectMap(uint32_t uBackupType) const override;
    std::string ConsolidatedDirChangeTemp() const override;
    std::string DiagnosticData() const override;
    std::string SplitCollect(int nFirst, int nSecond) const override;
    std::string WorkUnitCollect(int n) const override;
    std::string WorkUnitCollectNamePattern() const override;
    std::string CollectFileBaseName() const override;
    std::string FailedItemsCollect() const override;
    std::string ScanFailedItemsCollect() const override;
    // Removes an earlier job's collect, split, hard-link, extent, GPFS and on-demand work files;
    // the dir-change images and per-group dir-change files stay. A non-full job keeps the full
    // job's collect files. Always success.
    CZuError DeleteSubclientFiles() override;
    std::string GetSnapInformation() const override;
    // "CollectTot*.qdf" for 1, "CollectInc*.qdf" for every other value (0 included).
    virtual std::string WorkUnitCollectNamePattern(uint32_t uBackupType) const;

    // The level whose names a snapshot catalog's collect files carry among these file names (of
    // one folder): 2 ("CollectInc<n>.qdf") when one of them is such a file, else 1 ("CollectTot").
    // Every catalog removes the earlier "CollectInc" files before it writes, and only a full one
    // the "CollectTot" files: an incremental catalog's folder still holds the last full's, which
    // are not the catalog's. A copy of the catalog keeps these names, whatever its own level.
    static uint32_t CatalogLevelOf(const std::vector<std::string>& vecNames);

    std::string NativeSnapInfo();
    std::string NativeSnapMapInfo();
    std::string NativeSnapMapMountPath();
    std::string FileShareAutoMountMapInfo();
    std::string FileShareAutoMountPath();

    // The client's job-results directory with a linked agent home resolved; empty (and an error
    // line) when the directory cannot be had. The first answer is kept. Not thread-safe.
    std::string getJobResultsDirRealPath();

private:
    std::string m_strJobResultsRealPath;
};

typedef std::shared_ptr<CUnixFileNameFactory> CUnixFileNameFactoryPtr;
