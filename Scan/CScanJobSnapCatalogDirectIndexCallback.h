#pragma once
#include <map>
#include <memory>
#include <string>

#include "Scan/CIndexTransmitterVolumes.h"
#include "Scan/CScanJobSnapCatalogCallback.h"

// The callback of the direct-copy snapshot catalog (job type 52): the snapshot catalog's callback
// whose every source volume also sends its selected items to the search index, through one index
// transmitter per volume (CIdxLogWriterInitFSDirect for the archive file of the volume's
// snapshot). The transmitter is made and started on the volume's first output request; an
// analytics link heads the volume's chain; the job stops the transmitters at its post-cleanup,
// once per output request.
//
// Threads: GetOutputHandler is entered by the scan threads at once (CIndexTransmitterVolumes
// holds the lock); FinalizeIdxTransmitter runs after the scan.
class CScanJobSnapCatalogDirectIndexCallback : public CScanJobSnapCatalogCallback
{
public:
    CScanJobSnapCatalogDirectIndexCallback();
    ~CScanJobSnapCatalogDirectIndexCallback() override;

    std::string AsString() const override;
    CZuError GetOutputHandler(const std::string& strVolume, std::shared_ptr<COutputHandler>& ptrHandler) override;
    virtual CZuError GetMetadataFileList(std::map<std::string, std::string>& mapFiles);

    // The volume's transmitter: its snapshot's archive file must be in the archive-file map (the
    // map's error otherwise, before anything is made). The initialiser receives a copy of the
    // bag whose "aFileID" is the volume's archive file; the job's own "aFileID" stays.
    CZuError GetIdxTransmitterInstanceBySourceVolume(const std::string& strVolume, CSolrTransmitterPtr& ptrTransmitter);
    // Stops every record's transmitter; the first failure, or the failure of a volume that got
    // no transmitter.
    CZuError FinalizeIdxTransmitter();
    void SetIdxTransmitterInitFailed(bool bFailed) { m_transmitters.SetInitFailed(bFailed); }
    bool IsIdxTransmitterInitFailed() const { return m_transmitters.IsInitFailed(); }
    std::string GetIdxTransmitterInitFailureText() const { return m_transmitters.GetInitFailureText(); }

private:
    CIndexTransmitterVolumes m_transmitters;
};

typedef std::shared_ptr<CScanJobSnapCatalogDirectIndexCallback> CScanJobSnapCatalogDirectIndexCallbackPtr;
