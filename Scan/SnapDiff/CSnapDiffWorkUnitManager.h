#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/ScanEngine/CWorkUnitManager.h"
#include "Scan/SnapDiff/sNasFsBkpPathInfo.h"

// The work units of a SnapDiff catalog. With the SnapDiff scan chosen, the content paths are
// grouped into one work unit per SnapDiff volume unique id, "array-fileSystem-snapshot-
// prevIncrSnapshot" of the path's record (letter case aside), all under one physical-media unit
// with the empty id; the SnapDiff engine scans those units. A path without a record, or whose
// record lacks the previous incremental snapshot, previous volume, file system, volume or
// snapshot, and every path of a job without the SnapDiff scan, becomes an ordinary work unit of
// the base manager (a tree walk).
//
// Built on the job's thread before the scan; nothing is locked.
class CSnapDiffWorkUnitManager : public CWorkUnitManager
{
public:
    explicit CSnapDiffWorkUnitManager(int64_t llJobId);
    ~CSnapDiffWorkUnitManager() override;

    void SetSnapDiffMetadata(const SnapDiffMetadataMap& mapMetadata) { m_mapSnapDiffMetadata = mapMetadata; }
    void SetSnapDiffScanEnabled(bool bEnabled) { m_bSnapDiffScanEnabled = bEnabled; }
    const SnapDiffMetadataMap& GetSnapDiffMetadata() const { return m_mapSnapDiffMetadata; }

    // The SnapDiff volume unique id of a source path (Win32 87 when it has no record).
    CZuError GetSnapDiffVolumeUniquID(const std::string& strSource, std::string& strId) const;

    CZuError AssignSourceWorkUnit(const std::string& strSourcePath) override;
    CZuError AssignSourceWorkUnit(const std::string& strSourcePath, const FVBasePtr& ptrContext, bool bFlag) override;
    CZuError AssignWorkUnit(const std::string& strLocalPath, const std::string& strSourcePath, bool bFlag) override;
    CZuError AssignWorkUnit(const std::string& strLocalPath, const std::string& strSourcePath, const FVBasePtr& ptrContext,
                            bool bFlag) override;

private:
    SnapDiffMetadataMap m_mapSnapDiffMetadata;
    bool m_bSnapDiffScanEnabled;
};

typedef std::shared_ptr<CSnapDiffWorkUnitManager> CSnapDiffWorkUnitManagerPtr;
