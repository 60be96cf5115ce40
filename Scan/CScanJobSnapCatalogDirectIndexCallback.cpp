/*
 * Puts an index transmitter in front of the regular output of each source volume. A request for an
 * output handler looks up the volume's archive file, acquires the transmitter for that volume and
 * wraps the regular handler with it. The archive-file map must therefore be set before the scan
 * asks for output. The transmitters are held in one shared member, and they are stopped together
 * once the scan is over.
 */
#include "Scan/CScanJobSnapCatalogDirectIndexCallback.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/IndexTransmitter/CIdxLogWriterInitFSDirect.h"
#include "Scan/SXScannerConfigurationBagId.h"

CScanJobSnapCatalogDirectIndexCallback::CScanJobSnapCatalogDirectIndexCallback()
    : m_transmitters(CIndexTransmitterVolumes::eSamePath, true)
{
}

CScanJobSnapCatalogDirectIndexCallback::~CScanJobSnapCatalogDirectIndexCallback() {}

std::string CScanJobSnapCatalogDirectIndexCallback::AsString() const { return "CScanJobSnapCatalogDirectIndexCallback"; }

// Leaves the map untouched and reports success, so the caller gets no metadata files from this
// callback.
CZuError CScanJobSnapCatalogDirectIndexCallback::GetMetadataFileList(std::map<std::string, std::string>& /*mapFiles*/)
{
    return CZuError::Success();
}

CZuError CScanJobSnapCatalogDirectIndexCallback::GetIdxTransmitterInstanceBySourceVolume(const std::string& strVolume,
                                                                                         CSolrTransmitterPtr& ptrTransmitter)
{
    // Cleared first so that a caller never keeps an earlier volume's transmitter after an error.
    ptrTransmitter.reset();
    uint64_t ullArchiveFileId = 0;
    CZuError error = GetSnapArchFileForSourcePath(strVolume, ullArchiveFileId);
    if (error.IsError())
        return error.Push(FXLOC);
    CBagPtr ptrBag = GetOptionsBag();
    QDJobCtrlClient* pJobControl = GetJobCtrlClient().get();
    // The factory captures local variables by reference, so it is valid only during the Acquire
    // call below. Each volume needs its own bag because scan threads ask for different volumes at
    // once: with archive file 40 for the job and 57 for this volume, the copy says 57 and the
    // shared bag still 40. Without a bag, the copy holds the archive file alone.
    auto factory = [&](CSolrTransmitterPtr& ptrNew, std::string& strFailure) -> CZuError {
        // The initialiser reads the volume's archive file from its own copy of the bag.
        std::shared_ptr<CBag> ptrVolumeBag = ptrBag ? MakeNoThrow<CBag>(*ptrBag) : MakeNoThrow<CBag>();
        if (!ptrVolumeBag)
            return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
        SXScannerConfigurationBagId::idArchiveFileId.Write(*ptrVolumeBag, ullArchiveFileId);
        return CIndexTransmitterVolumes::InitializeTransmitter(MakeNoThrow<CIdxLogWriterInitFSDirect>(), ptrVolumeBag,
                                                              pJobControl, ptrNew, strFailure);
    };
    error = m_transmitters.Acquire(strVolume, factory, ptrTransmitter);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

// The transmitter comes first, so a volume without an archive file fails before a regular handler
// is requested. If a later step fails, the acquired transmitter stays with m_transmitters and is
// covered by StopAll.
CZuError CScanJobSnapCatalogDirectIndexCallback::GetOutputHandler(const std::string& strVolume,
                                                                  std::shared_ptr<COutputHandler>& ptrHandler)
{
    CSolrTransmitterPtr ptrTransmitter;
    CZuError error = GetIdxTransmitterInstanceBySourceVolume(strVolume, ptrTransmitter);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<COutputHandler> ptrRegular;
    error = CScanJobSnapCatalogCallback::GetOutputHandler(strVolume, ptrRegular);
    if (error.IsError())
        return error.Push(FXLOC);
    // ptrRegular goes in as the volume's regular handler and is what the caller receives
    // afterwards, so this step must come before ptrHandler is set.
    error = CIndexTransmitterVolumes::WrapOutputHandler(this, GetJobId(), GetOptionsBag(), ptrTransmitter, nullptr, ptrRegular);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrHandler = ptrRegular;
    return CZuError::Success();
}

// The direct-copy job calls this from its post-cleanup. Output requests must have ended by then,
// since they acquire transmitters from the same member.
CZuError CScanJobSnapCatalogDirectIndexCallback::FinalizeIdxTransmitter()
{
    CZuError error = m_transmitters.StopAll();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}
