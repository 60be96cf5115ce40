#pragma once
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "Scan/CScanJobSnapCatalogCallback.h"
#include "Scan/SnapDiff/sNasFsBkpPathInfo.h"

class CScanEngine;

// The callback of SnapDiff catalogs (job type 44): the snapshot catalog's callback with these
// changes. The next phases also get " -NFSIncr " (unless the job is a backup copy with scan) and
// " -CopyPrevIndexItems " (when the previous index is copied); the job has no previous dir-change
// image (deletions come from the SnapDiff engine as deletion lines); an empty content needs no
// processing when the previous index is copied; and the SnapDiff engine that the job loaded
// scans the SnapDiff work units before the ordinary engines are asked.
//
// The SnapDiff engine asks DetermineSnapDiffVolume whether it serves a volume itself, and takes
// the volume's ordinary (parent) output handler with GetParentOutputHandler to put its consumer
// above it. The scanner's own handler requests (GetOutputHandler) are parent requests.
//
// Threads: DetermineSnapDiffVolume and the handler requests come from scan threads; the map is
// filled once under a lock.
class CScanJobSnapCatalogSnapDiffCallback : public CScanJobSnapCatalogCallback
{
public:
    CScanJobSnapCatalogSnapDiffCallback();
    ~CScanJobSnapCatalogSnapDiffCallback() override;

    std::string AsString() const override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    std::shared_ptr<IDirChange> GetPreviousDirChangeInterface() override;
    CZuError ProcessEmptyScanContent(std::list<std::string>& listContent) override;
    CZuError GetScanEngineList(std::list<std::shared_ptr<CScanEngine>>& listEngines) override;

    // bUseParentOutputHandler: the engine is to use the parent output handler for the volume,
    // which is so when bSnapDiffVolume is false or no SnapDiff metadata can be had from the bag.
    CZuError DetermineSnapDiffVolume(const std::string& strVolume, bool bSnapDiffVolume, bool& bUseParentOutputHandler);
    // The SnapDiff records the job published in its options ("idSnapDiffScanMetadata"); false
    // when there are none to be had.
    bool ReadSnapDiffMetadata(SnapDiffMetadataMap& mapMetadata) const;
    // The volume's ordinary output handler (the Unix callback's consumer chain).
    CZuError GetParentOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler);
    // The engine the job loaded for the SnapDiff work units (the scan asks it first).
    void SetSnapDiffEngine(const std::shared_ptr<CScanEngine>& ptrEngine);

private:
    std::mutex m_metadataLock;
    SnapDiffMetadataMap m_mapSnapDiffMetadata;
    std::shared_ptr<CScanEngine> m_ptrSnapDiffEngine;
};

typedef std::shared_ptr<CScanJobSnapCatalogSnapDiffCallback> CScanJobSnapCatalogSnapDiffCallbackPtr;
