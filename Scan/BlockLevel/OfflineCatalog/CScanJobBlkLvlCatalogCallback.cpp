/*
 * Connects the scan of the mounted images to the search index, one transmitter per volume. The job
 * supplies the volume list first; when the scan asks for a volume's output handler, the volume's
 * archive file id is looked up in that list, a transmitter is acquired with it, and the regular
 * Unix handler is wrapped so that items reach it too. At the end the job has all transmitters
 * stopped through the same shared collection. The remaining overrides prepare the next phase and
 * supply the previous dir-change image and the backup type evaluator.
 */
#include "Scan/BlockLevel/OfflineCatalog/CScanJobBlkLvlCatalogCallback.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/IndexTransmitter/CIdxLogWriterInitBlkLvl.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/JMBkpOps.h"
#include "Platform/JobManager/JMBkpOpsFactory.h"
#include "Scan/CBackupJobTypeEvaluatorV2.h"
#include "Scan/CItemsProcessedConsumer.h"
#include "Scan/IncrementalDirChange.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace Id = SXScannerConfigurationBagId;

CScanJobBlkLvlCatalogCallback::CScanJobBlkLvlCatalogCallback()
    : m_transmitters(CIndexTransmitterVolumes::eExactName, false)
{
}

CScanJobBlkLvlCatalogCallback::~CScanJobBlkLvlCatalogCallback() {}

void CScanJobBlkLvlCatalogCallback::SetVolumeInfoList(const std::list<CVolumeInfoPtr>& listVolumes)
{
    // Copies the list but shares the volume objects, so later changes to a volume are seen here
    // while volumes added to the job's list are not. It has to be set before the first output
    // handler is requested, or the lookup below finds nothing.
    m_listVolumes = listVolumes;
}

CZuError CScanJobBlkLvlCatalogCallback::GetPsuedoSnapArchiveFileID(const std::string& strVolume,
                                                                   uint64_t& ullArchiveFileId) const
{
    for (const CVolumeInfoPtr& ptrVolume : m_listVolumes)
    {
        // The scan names a volume by its root without the closing delimiter the list's names carry.
        if (ptrVolume && (ptrVolume->strVolumeName == strVolume || ptrVolume->strVolumeName == strVolume + "/"))
        {
            // A scan name of \"/data\" matches a listed \"/data\" or \"/data/\", and \"/\" matches
            // itself by the first comparison. The tolerance goes one way only: \"/data/\" does not
            // match a listed \"/data\". The first match wins, and the output stays untouched when
            // there is none.
            ullArchiveFileId = ptrVolume->ullPseudoSnapArchiveFileId;
            LOG(0, "Found psuedo snap file ID [%lu] for volume [%s]", static_cast<unsigned long>(ullArchiveFileId),
                strVolume.c_str());
            return CZuError::Success();
        }
    }
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to find psuedo snap archive file ID for volume [%s]", strVolume.c_str());
}

CZuError CScanJobBlkLvlCatalogCallback::InitIdxTransmitterInstance(const std::string& strVolume,
                                                                   CSolrTransmitterPtr& ptrTransmitter)
{
    CBagPtr ptrBag = GetOptionsBag();
    QDJobCtrlClient* pJobControl = GetJobCtrlClient().get();
    // The archive file id is looked up inside the factory, so a volume missing from the list fails
    // before any transmitter is built for it. The lambda captures by reference, which holds only
    // while Acquire is running; it must not be stored for later use.
    auto factory = [&](CSolrTransmitterPtr& ptrNew, std::string& strFailure) -> CZuError {
        uint64_t ullArchiveFileId = 0;
        CZuError error = GetPsuedoSnapArchiveFileID(strVolume, ullArchiveFileId);
        if (error.IsError())
            return error.Push(FXLOC);
        return CIndexTransmitterVolumes::InitializeTransmitter(MakeNoThrow<CIdxLogWriterInitBlkLvl>(ullArchiveFileId), ptrBag,
                                                              pJobControl, ptrNew, strFailure);
    };
    CZuError error = m_transmitters.Acquire(strVolume, factory, ptrTransmitter);
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalogCallback::GetOutputHandler(const std::string& strVolume,
                                                         std::shared_ptr<COutputHandler>& ptrHandler)
{
    CSolrTransmitterPtr ptrTransmitter;
    CZuError error = InitIdxTransmitterInstance(strVolume, ptrTransmitter);
    if (error.IsError())
        return error.Push(FXLOC);
    std::shared_ptr<COutputHandler> ptrRegular;
    // The regular handler is built into a local pointer and wrapped there. The caller's ptrHandler
    // is assigned only after the wrapping worked, so it never receives a handler that lacks the
    // index side.
    error = CUnixScanJobCallback::GetOutputHandler(strVolume, ptrRegular);
    if (error.IsError())
        return error.Push(FXLOC);
    // The interval is 1000 unless the bag supplies another value.
    uint32_t uInterval = 1000;
    Id::idItemCountUpdateInterval.TryRead(GetOptionsBag(), uInterval);
    const int64_t llChainId = GetJobId();
    // Captures by value, unlike the factory above, so it stays valid even if it is called after
    // this method has returned. It places the item counter ahead of the consumer it is given, and
    // yields a null pointer when memory runs out.
    auto front = [llChainId, uInterval](const CItemConsumerPtr& ptrAnalytics) -> CItemConsumerPtr {
        return MakeNoThrow<CItemsProcessedConsumer>(ptrAnalytics, llChainId, uInterval);
    };
    error = CIndexTransmitterVolumes::WrapOutputHandler(this, llChainId, GetOptionsBag(), ptrTransmitter, front, ptrRegular);
    if (error.IsError())
        return error.Push(FXLOC);
    ptrHandler = ptrRegular;
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalogCallback::FinalizeIdxTransmitter()
{
    // Called by the job's clean-up before the index carry-forward; an error here keeps the
    // carry-forward from starting.
    CZuError error = m_transmitters.StopAll();
    if (error.IsError())
        return error.Push(FXLOC);
    return CZuError::Success();
}

CZuError CScanJobBlkLvlCatalogCallback::GetNextPhaseArguments(std::string& strText, QDJobStrCatAction& action)
{
    strText += kNextPhaseArguments;
    // The arguments above are the whole of the next phase's: they replace what the job had.
    action = JMSTRSET;
    std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
    std::shared_ptr<JMBkpOps> ptrOps = JMBkpOpsFactory::allocObj(0, ptrJobClient, GetJobCtrlClient());
    // A refused request is only logged, whereas a failed updateInfo below is returned as an error.
    // The text and the action are already set by then, so the caller finds them filled in either
    // case.
    if (ptrOps && !ptrOps->requestPostOpsPhase(2))
        LOG(-1, "The job manager did not take the post-operation request");
    if (ptrJobClient)
    {
        CZuError error = ptrJobClient->updateInfo(false, nullptr);
        if (error.IsError())
            return error.Push(FXLOC, "Failed to update JobManager that Post op phase needs to run");
    }
    return CZuError::Success();
}

std::shared_ptr<IDirChange> CScanJobBlkLvlCatalogCallback::GetPreviousDirChangeInterface()
{
    // Hands out the image that the job's Prepare initialised and, if an earlier one existed,
    // linked to its previous file. Prepare therefore has to run before this is asked for.
    return IncrementalDirChange::GetDirChangeInterface();
}

CZuError CScanJobBlkLvlCatalogCallback::GetBackupJobTypeEvaluator(std::shared_ptr<CVolumeBackupStatusData> ptrStatus,
                                                                  std::shared_ptr<CBackupJobTypeEvaluator>& ptrEvaluator)
{
    std::shared_ptr<CBackupJobTypeEvaluatorV2> ptrV2 = MakeNoThrow<CBackupJobTypeEvaluatorV2>(ptrStatus);
    if (!ptrV2)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    // Zero is passed on as the backup type when the bag has none. The evaluator is handed to the
    // caller only after the type has been set.
    uint32_t uBackupType = 0;
    Id::idBackupType.TryRead(GetOptionsBag(), uBackupType);
    ptrV2->SetCatBackupType(uBackupType);
    ptrEvaluator = ptrV2;
    return CZuError::Success();
}
