#pragma once
#include <memory>
#include <string>

#include "Platform/Loadable/Interface/SnapDiffEngine.h"
#include "Scan/SnapDiff/CSnapDiffScanEngineManager.h"

// The scan engine of SnapDiff catalogs over an engine of the SnapDiff library: the library tells
// what changed between the snapshots of a path's records; this engine picks the SnapDiff work
// units, makes the items of the changes (CSnapDiffItem with its CSnapDiffItemInterface) and feeds
// them through a CSnapDiffConsumer above the volume's ordinary consumer chain.
class CSnapDiffPluginEngine : public CSnapDiffScanEngineManager
{
public:
    // Takes the library's engine (deleted with this one).
    explicit CSnapDiffPluginEngine(ISnapDiffEngine* pEngine);
    ~CSnapDiffPluginEngine() override;

    std::string getDescription() const override { return "CTreeDiffSnapDiffEngine"; }
    CZuError SetScannerConfigurationBag(const CBagPtr& ptrBag) override;
    CZuError ValidateSnapDiffSnapInfo(bool& bSupported, bool& bSnapshotsPresent, uint64_t& ullEngineId) override;
    CZuError GetSecondarySnapInfo(SnapDiffMetadataMap& mapMetadata, NetAppSecondarySnapInfo& secondary, int64_t llJobId) override;
    // The SnapDiff work units: those named by the SnapDiff volume unique id of their paths'
    // records (the ordinary units of paths without a full record are the walker's).
    bool CanProcessWorkUnit(const CWorkUnitPtr& ptrUnit) const override;
    CZuError ProcessWorkUnit(const CWorkUnitPtr& ptrUnit) override;

private:
    void ReadMetadata(SnapDiffMetadataMap& metadata) const;
    const sNasFsBkpPathInfo* RecordOf(const std::string& strSource) const;

    std::unique_ptr<ISnapDiffEngine> m_ptrEngine;
    SnapDiffMetadataMap m_mapMetadata;
};
