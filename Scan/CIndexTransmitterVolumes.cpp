/*
 * Gives each source volume an index transmitter on demand and stops them all at the end. The
 * caller's factory, which can use InitializeTransmitter, makes the transmitter; Acquire starts and
 * records it, and WrapOutputHandler can then put it in front of the volume's regular consumers.
 * The records and the remembered failure share one lock. StopAll works on a copy of them and turns
 * a stop or start failure into its result.
 */
#include "Scan/CIndexTransmitterVolumes.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXPath.h"
#include "Base/FXWin32Error.h"
#include "Base/MakeNoThrow.h"
#include "Platform/IndexTransmitter/CIdxTransmitterInit.h"
#include "Platform/IndexTransmitter/CSolrTransmitterCallback.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/ScanEngine/CConsumerOutputHandler.h"
#include "Scan/CAnalyticsItemConsumer.h"
#include "Scan/SXScannerConfigurationBagId.h"

CIndexTransmitterVolumes::CIndexTransmitterVolumes(EMatch eMatch, bool bRecordEveryRequest)
    : m_eMatch(eMatch), m_bRecordEveryRequest(bRecordEveryRequest), m_bInitFailed(false)
{
}

CZuError CIndexTransmitterVolumes::Acquire(const std::string& strVolume, const Factory& factory,
                                           CSolrTransmitterPtr& ptrTransmitter)
{
    ptrTransmitter.reset();
    std::lock_guard<std::mutex> guard(m_lock);
    // The loop runs to the end, so the last matching record gives the transmitter.
    for (const SRecord& record : m_records)
    {
        const bool bMatch = m_eMatch == eExactName ? record.strVolume == strVolume
                                                   : FXPath::IsSamePathAs(record.strVolume, strVolume);
        if (bMatch)
            ptrTransmitter = record.ptrTransmitter;
    }
    if (ptrTransmitter)
    {
        // In this mode three successful requests for one volume leave three records, and StopAll
        // calls Stop three times on the same transmitter.
        if (m_bRecordEveryRequest)
            m_records.push_back(SRecord{strVolume, ptrTransmitter});
        return CZuError::Success();
    }

    LOG(1, "Initializing index transmitter");
    std::string strFailure;
    CSolrTransmitterPtr ptrNew;
    // Runs under m_lock, so requests for other volumes wait too while a transmitter is made and
    // started. The factory must not call back into this object, as the mutex is not recursive.
    CZuError error = factory(ptrNew, strFailure);
    // Success without a transmitter is turned into an error, so ptrNew can be used below.
    if (!error.IsError() && !ptrNew)
        error = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    if (!error.IsError())
    {
        error = ptrNew->Start();
        // Replaces any text the factory left, so a failed start is remembered in its own words.
        strFailure = error.AsString(eErrorOutputText);
    }
    if (error.IsError())
    {
        m_bInitFailed = true;
        // The latest failure overwrites an earlier one. No record is added, which is why the next
        // request makes a new transmitter.
        m_strInitFailure = strFailure.empty() ? error.AsString(eErrorOutputText) : strFailure;
        m_initError = error;
        return error.Push(FXLOC, "No index transmitter for source volume [%s]", strVolume.c_str());
    }
    m_records.push_back(SRecord{strVolume, ptrNew});
    ptrTransmitter = ptrNew;
    return CZuError::Success();
}

CZuError CIndexTransmitterVolumes::StopAll()
{
    std::list<SRecord> records;
    bool bInitFailed = false;
    CZuError initError;
    std::string strInitFailure;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copied so that Stop runs without the lock and the getters do not wait for it.
        records = m_records;
        bInitFailed = m_bInitFailed;
        initError = m_initError;
        strInitFailure = m_strInitFailure;
    }
    // The sort is stable: records of equal name keep their order.
    if (m_eMatch == eExactName)
        records.sort([](const SRecord& a, const SRecord& b) { return a.strVolume < b.strVolume; });
    CZuError result;
    for (const SRecord& record : records)
    {
        if (!record.ptrTransmitter)
            continue;
        CZuError error = record.ptrTransmitter->Stop();
        if (!error.IsError())
            continue;
        LOG(-1, "Failed to finalize Idx transmitter for source volume [%s], err [%s]", record.strVolume.c_str(),
            error.AsString(eErrorOutputText).c_str());
        if (!result.IsError())
            result = error.Push(FXLOC);
    }
    if (result.IsError())
        return result;
    if (bInitFailed)
    {
        // A volume whose transmitter never ran was not indexed: the phase must not look complete.
        if (initError.IsError())
            return CZuError(initError).Push(FXLOC, "A source volume was not indexed: %s", strInitFailure.c_str());
        // Reached when SetInitFailed raised the flag and no error was remembered.
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kServerUnavailable, "A source volume was not indexed: %s", strInitFailure.c_str());
    }
    return CZuError::Success();
}

bool CIndexTransmitterVolumes::IsInitFailed() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bInitFailed;
}

void CIndexTransmitterVolumes::SetInitFailed(bool bFailed)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Changes the flag only; the remembered text and error stay.
    m_bInitFailed = bFailed;
}

std::string CIndexTransmitterVolumes::GetInitFailureText() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strInitFailure;
}

size_t CIndexTransmitterVolumes::GetRecordCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records.size();
}

CZuError CIndexTransmitterVolumes::WrapOutputHandler(CScannerCallback* pCallback, int64_t llChainId, const CBagPtr& ptrBag,
                                                     const CSolrTransmitterPtr& ptrTransmitter,
                                                     const std::function<CItemConsumerPtr(const CItemConsumerPtr&)>& front,
                                                     std::shared_ptr<COutputHandler>& ptrHandler)
{
    // ptrHandler is replaced only at the very end, so on a failure the caller still has its
    // regular handler.
    std::shared_ptr<CConsumerOutputHandler> ptrRegular = std::dynamic_pointer_cast<CConsumerOutputHandler>(ptrHandler);
    if (!ptrRegular)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Unable to typecast output handler object to CConsumerOutputHandler type");
    CItemConsumerPtr ptrHead = ptrRegular->GetItemConsumer();
    if (!ptrHead)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kErrorsEncountered, "Invalid item consumer object");
    std::shared_ptr<CAnalyticsItemConsumer> ptrAnalytics = MakeNoThrow<CAnalyticsItemConsumer>(
        pCallback, ptrHead, llChainId, ptrTransmitter, false, false, std::shared_ptr<CStubbingFilterInterface>());
    if (!ptrAnalytics)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    std::string strGuid;
    // The id is optional: neither a missing bag nor the outcome of TryRead stops the wrapping.
    if (ptrBag)
        SXScannerConfigurationBagId::idAppIdGUID.TryRead(*ptrBag, strGuid);
    ptrAnalytics->SetAppGUID(strGuid);
    // Items go from ptrFront through the analytics consumer to ptrHead, the regular chain. front
    // must return a link that leads to the one it is given, or items would miss the index and the
    // regular chain.
    CItemConsumerPtr ptrFront = front ? front(ptrAnalytics) : CItemConsumerPtr(ptrAnalytics);
    if (!ptrFront)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    std::shared_ptr<CConsumerOutputHandler> ptrNew = MakeNoThrow<CConsumerOutputHandler>();
    if (!ptrNew)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    ptrNew->SetItemConsumer(ptrFront);
    // Only the item path gets the new links; the consumer of deleted items is carried over
    // unchanged.
    ptrNew->SetDeletedItemConsumer(ptrRegular->GetDeletedItemConsumer());
    ptrHandler = ptrNew;
    return CZuError::Success();
}

CZuError CIndexTransmitterVolumes::InitializeTransmitter(const std::shared_ptr<CIdxTransmitterInit>& ptrInit,
                                                        const CBagPtr& ptrBag, QDJobCtrlClient* pJobControl,
                                                        CSolrTransmitterPtr& ptrTransmitter, std::string& strFailureText)
{
    std::shared_ptr<CSolrTransmitterCallback> ptrCallback = MakeNoThrow<CSolrTransmitterCallback>();
    // No failure text is set here; Acquire then uses the text of the error itself.
    if (!ptrInit || !ptrCallback)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOutOfMemory);
    CZuError error = ptrInit->Initialize(ptrBag, pJobControl, CBackupJobClient::instance().get(), ptrCallback);
    if (error.IsError())
    {
        strFailureText = ptrInit->GetFailureText();
        return error.Push(FXLOC);
    }
    // Not started here: Acquire does that and also catches a null result.
    ptrTransmitter = ptrInit->GetSolrTransmitter();
    return CZuError::Success();
}
