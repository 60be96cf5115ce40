// CFileScan: the extra report steps of file-analytics jobs (job type 32).
#include "Scan/CFileScan.h"

#include <memory>
#include <string>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Scan/CFileScanPhase.h"
#include "Scan/CScannerOptions.h"
#include "Scan/IAnalyticsJobResults.h"
#include "Scan/IAnalyticsResults.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
const char* const kTextTransmitterAborted = "Solr transmitter has aborted. Please verify that the Index Engine is running. ";
const char* const kTextContentFailed =
    "Failed to scan the subclient content. A possible cause is that none of the subclient contents exist. ";
const char* const kTextScanErrors = "Errors encountered while scanning the subclient content. ";
const char* const kTextScanErrorsContentMissing =
    "Errors encountered while scanning the subclient content. A possible cause is that some of the subclient content does not exist. ";
// Can follow either scan-error text in one message; the space that ends each text keeps the
// sentences apart.
const char* const kTextItemsNotSent = "Failed to send some items to solr. ";

const char* const kSettingsSection = "FileSystemAgent";
// Only the tail of the setting name: the application id and an underscore go in front, so id 17
// gives "17_nAnalyticsLastChangeTimeCheckTime".
const char* const kLastChangeTimeCheckSetting = "nAnalyticsLastChangeTimeCheckTime";
}  // namespace

// True lets ReportPhase go on to ReportCommon; false sends it straight to FailAndFinish. False is
// not always a failure: a job that completes in the scan phase also returns it, after sending its
// own completion here.
bool CFileScan::ReportAnalytics(CFileScanPhase& phase)
{
    CZuError analyticsEvent = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kAnalyticsFailed);
    const CScanJobPtr& ptrJob = phase.ptrJob;
    const CScanJobCallbackPtr& ptrCallback = phase.ptrCallback;

    // RunJob leaves an error in mainError when it cannot create either object, and that error
    // replaces the general analytics event. FailPhase is not called, since ptrJob may be null;
    // FailAndFinish fails the phase from mainError.
    if (!ptrCallback || !ptrJob)
    {
        if (phase.mainError.IsError())
            analyticsEvent = phase.mainError;
        m_ptrJobClient->setPendingCauseAndCriticalEvent(analyticsEvent, 0, true, EV_MESSAGE_TYPE_SCAN, false, 0, 0, 0, 0);
        return false;
    }

    // Either cast gives null when the object does not implement the interface, so each later use
    // tests the pointer first.
    std::shared_ptr<IAnalyticsResults> ptrAnalyticsCallback = std::dynamic_pointer_cast<IAnalyticsResults>(ptrCallback);
    std::shared_ptr<IAnalyticsJobResults> ptrAnalyticsJob = std::dynamic_pointer_cast<IAnalyticsJobResults>(ptrJob);
    const bool bContentFailed = ptrCallback->IsSCContentFailed();

    // Transmitter or content failures: critical pending cause and a failed phase.
    bool bCritical = true;
    // The first match wins: transmitter start-up, then transmitter abort, then content. Failed
    // content is critical only together with a walk error; without one it can still choose the
    // wording of the item-level event below.
    if (ptrAnalyticsCallback && ptrAnalyticsCallback->IsSolrInitFailure())
        analyticsEvent << ptrAnalyticsCallback->GetSolrInitFailureReason().c_str();
    else if (ptrAnalyticsJob && ptrAnalyticsJob->IsSolrTransmitterAborted())
    {
        const std::string strReason = ptrAnalyticsJob->GetSolrFailureReason();
        analyticsEvent << (strReason.empty() ? kTextTransmitterAborted : strReason.c_str());
    }
    else if (phase.mainError.IsError() && bContentFailed)
        analyticsEvent << kTextContentFailed;
    else
        bCritical = false;
    if (bCritical)
    {
        m_ptrJobClient->setPendingCauseAndCriticalEvent(analyticsEvent, 0, true, EV_MESSAGE_TYPE_SCAN, false, 0, 0, 0, 0);
        // The walk itself may have succeeded, so mainError can be clean here. The fail flag is
        // what makes FailAndFinish report a failed phase, and with a clean mainError
        // SetPendingCause leaves the cause sent above in place.
        ptrJob->FailPhase();
        return false;
    }

    if (phase.mainError.IsError())
    {
        phase.event.MajorEvent(FXEventId::kAnalyticsFailedOther, 0, 0);
        ptrJob->FailPhase();
        return false;
    }

    // Item-level problems: the job completes with errors.
    std::string strEventText;
    uint32_t uResultEvent = 0;
    if (ptrAnalyticsCallback && ptrAnalyticsCallback->IfScanFailuresEncountered())
    {
        strEventText = bContentFailed ? kTextScanErrorsContentMissing : kTextScanErrors;
        uResultEvent = bContentFailed ? FXEventId::kScanErrorsContentMissing : FXEventId::kScanErrors;
    }
    // Unsent items take over the event id, but their text is added to the scan text. With missing
    // content and unsent items, the event is kItemsNotSent and the message holds both sentences.
    if (ptrAnalyticsJob && ptrAnalyticsJob->IfPushDataToSolrFailed())
    {
        uResultEvent = FXEventId::kItemsNotSent;
        strEventText += kTextItemsNotSent;
    }
    if (!strEventText.empty())
    {
        // Each branch that adds text also sets the id, so the initial 0 is not used for an event.
        CZuError resultEvent = FXErrorUtil::ErrorEventMessage(FXLOC, uResultEvent);
        resultEvent << strEventText.c_str();
        SendPendingCauseAndEvent(resultEvent);
        // The completion, in the scan phase or in the common report, says "completed with errors".
        phase.completionStatus = EJobStatus::eCompletedWithErrors;
    }

    if (!ptrJob->isCompleteJobNowSet())
    {
        phase.statusFor = EJobStatusFor::ePhase;
        std::shared_ptr<CScannerOptions> ptrOptions = ptrJob->GetScannerOptions();
        CBagPtr ptrBag = ptrOptions ? ptrOptions->GetConfigurationBag() : CBagPtr();
        bool bUseCTime = false;
        if (ptrBag)
            SXScannerConfigurationBagId::idUseCTime.TryRead(*ptrBag, bUseCTime);
        // True only when a bag was found, so the bag can be dereferenced below without another
        // test.
        if (bUseCTime)
        {
            uint64_t ulAppId = 0;
            SXScannerConfigurationBagId::idAppId.TryRead(*ptrBag, ulAppId);
            const std::string strName =
                FXErrorUtil::Format("%lu_%s", (unsigned long)ulAppId, kLastChangeTimeCheckSetting);
            QDPlatformInfo settings;
            const int result = settings.setLongLong(kSettingsSection, strName, CTimeStamp::Now().AsUnixTime());
            // A setting that cannot be stored is only logged; the outcome of the phase stays as it
            // is.
            if (result != 0)
                LOG(-1, "Failed to store the agent setting %s, error=%d", strName.c_str(), result);
        }
        return true;
    }

    // The job completes in the scan phase.
    SendReferenceTime(phase, "analytics job");
    phase.event.InfoEvent(FXEventId::kCompletedInScan, 0, 0);
    phase.statusFor = EJobStatusFor::eJob;
    // SendReferenceTime leaves its error in mainError, so this test also holds back the completion
    // when the reference time was refused. FailAndFinish then reports the failure.
    if (!phase.mainError.IsError() && !ptrJob->isFailJobSet() && !ptrJob->isFailPhaseSet())
        phase.mainError = SendCompletion(phase.completionStatus, EJobStatusFor::eJob, CZuError());
    // After a successful completion FailAndFinish sends no second one: m_bOutcomeSent also stops a
    // late signal from turning the sent status into a failure.
    return false;
}
