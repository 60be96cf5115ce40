#pragma once
#include <list>
#include <memory>
#include <string>

#include "Scan/BlockLevel/OfflineCatalog/CVolumeInfo.h"
#include "Scan/CIndexTransmitterVolumes.h"
#include "Scan/Unix/CUnixScanJobCallback.h"

// The callback of the offline block-level catalog (job type 51): the Unix callback whose every
// volume sends its selected items to the search index through a transmitter of its own, one per
// exact volume name, indexing the volume's pseudo-snapshot archive file (from the volume list the
// job hands over). The chain of a volume is headed by an items-processed link
// ("ItemCountUpdateInterval", default 1000) and the analytics link; the items are judged by the
// second-version evaluator against the job-wide dir-change image; the next phase gets only
// " -BlkOfflineCat" (action: set) and the job manager learns that a post-operation phase follows.
//
// Threads: GetOutputHandler is entered by the scan threads at once; SetVolumeInfoList runs before
// the scan and FinalizeIdxTransmitter after it.
class CScanJobBlkLvlCatalogCallback : public CUnixScanJobCallback
{
public:
    CScanJobBlkLvlCatalogCallback();
    ~CScanJobBlkLvlCatalogCallback() override;

    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    CZuError GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action) override;
    std::shared_ptr<IDirChange> GetPreviousDirChangeInterface() override;
    CZuError GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                       std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator) override;
    // A copy of the list that shares the job's records.
    virtual void SetVolumeInfoList(const std::list<CVolumeInfoPtr>& listVolumes);

    // The first record of that exact name (or of that name with the closing "/" the list's names
    // carry): 774 when there is none.
    CZuError GetPsuedoSnapArchiveFileID(const std::string& strVolume, uint64_t& ullArchiveFileId) const;
    CZuError InitIdxTransmitterInstance(const std::string& strVolume, CSolrTransmitterPtr& ptrTransmitter);
    // Stops every volume's transmitter (in volume-name order); the first failure, or the failure
    // of a volume that got no transmitter.
    CZuError FinalizeIdxTransmitter();
    void SetIdxTransmitterInitFailed(bool bFailed) { m_transmitters.SetInitFailed(bFailed); }
    bool IsIdxTransmitterInitFailed() const { return m_transmitters.IsInitFailed(); }

    static constexpr const char* kNextPhaseArguments = " -BlkOfflineCat";

private:
    CIndexTransmitterVolumes m_transmitters;
    std::list<CVolumeInfoPtr> m_listVolumes;
};

typedef std::shared_ptr<CScanJobBlkLvlCatalogCallback> CScanJobBlkLvlCatalogCallbackPtr;
