// CFileScan: the phase report to the job manager after the last run of the job.
#include "Scan/CFileScan.h"

#include <string>

#include "Base/CBag.h"
#include "Base/CLogWriter.h"
#include "Base/CTimeStamp.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CFailureCauseLines.h"
#include "Platform/JobManager/CJobInterrupt.h"
#include "Platform/JobManager/CPostOpsHandler.h"
#include "Platform/JobManager/ISendEventInterface.h"
#include "Platform/JobManager/JMBkpOpsFactory.h"
#include "Platform/JobManager/QDJobCtrlClient.h"
#include "Platform/ScanEngine/CItemConsumer.h"
#include "Scan/CFileScanPhase.h"
#include "Scan/CNextPhaseArguments.h"
#include "Scan/CScannerOptions.h"
#include "Scan/IArchiveDeleteResults.h"
#include "Scan/SXScannerConfigurationBagId.h"

namespace
{
// Milliseconds job control waits for the process after it finished its work.
const int kFinishedWorkWaitMs = 120000;

const char* ActionName(QDJobStrCatAction action)
{
    switch (action)
    {
    case JMSTRSET:
        return "JMSTRSET";
    case JMCONCAT:
        return "JMCONCAT";
    case JMNULLIFY:
        return "JMNULLIFY";
    default:
        return "??";
    }
}

int64_t NonNegative(int64_t value)
{
    return value < 0 ? 0 : value;
}

// The job-control client of the phase's callback; empty without callback or client.
std::shared_ptr<QDJobCtrlClient> JobCtrlClient(const CFileScanPhase& phase)
{
    return phase.ptrCallback ? phase.ptrCallback->GetJobCtrlClient() : std::shared_ptr<QDJobCtrlClient>();
}

// Whether the phase must report its outcome: always, unless the job manager told the job to quit
// (it ends the job itself). A job stopped by a signal reports that it failed.
bool ReportsOutcome(const std::shared_ptr<QDJobCtrlClient>& ptrJobCtrl)
{
    return !ptrJobCtrl || !ptrJobCtrl->isQuitByJobManager();
}
}  // namespace

CZuError CFileScan::ReportPhase(CFileScanPhase& phase)
{
    // Job type 34 reports nothing at all.
    if (phase.jobType == EScanJobType::eVMContentIndexing)
    {
        if (phase.mainError.IsError())
            return phase.mainError.Push(FXLOC);
        return CZuError::Success();
    }

    phase.statusFor = EJobStatusFor::ePhase;
    phase.bCompletesInScan = false;
    if (phase.ptrScannerOptions)
    {
        bool bFailJobSet = false;
        CBagPtr ptrBag = phase.ptrScannerOptions->GetConfigurationBag();
        if (ptrBag)
            SXScannerConfigurationBagId::idFailJobSet.TryRead(*ptrBag, bFailJobSet);
        if (bFailJobSet && phase.ptrJob)
            phase.ptrJob->FailJob();
    }

    if (phase.jobType == EScanJobType::eFileAnalytics && !ReportAnalytics(phase))
        return FailAndFinish(phase);
    return ReportCommon(phase);
}

CZuError CFileScan::ReportCommon(CFileScanPhase& phase)
{
    CZuError& mainError = phase.mainError;
    const CScanJobPtr& ptrJob = phase.ptrJob;
    const CScanJobCallbackPtr& ptrCallback = phase.ptrCallback;

    // Failed items.
    if (!mainError.IsError() && ptrJob && ptrCallback)
    {
        std::shared_ptr<CItemConsumer> ptrFailures;
        if (!ptrCallback->GetScanFailureConsumer(ptrFailures).IsError() && ptrFailures)
        {
            // The count is what the job manager shows; the failed items themselves are in the
            // failure list the backup phase reads, so the phase goes on without it.
            CZuError error = m_ptrJobClient->addScanFileFailures(int64_t(ptrFailures->getProcessedItemsCount()));
            if (error.IsError())
                LOG(-1, "The number of failed items could not be reported: %s", error.AsString().c_str());
        }
    }

    if (!mainError.IsError() && ptrJob && ptrJob->isCompleteJobNowSet())
        ReportCompleteInScan(phase);

    if (mainError.IsError() || !ptrJob || ptrJob->isFailJobSet() || ptrJob->isFailPhaseSet() ||
        CJobInterrupt::IsRaised())
        return FailAndFinish(phase);
    if (!ptrCallback)
    {
        mainError = FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "No scan job callback for %s", ptrJob->AsString().c_str());
        return FailAndFinish(phase);
    }
    LOG(2, "Process (%d)", 0);

    // Streams: -1 sends none, 0 is sent as 1.
    int nStreams = ptrCallback->GetNumStreams();
    if (nStreams != -1)
    {
        if (nStreams == 0)
        {
            LOG(0, "Changing required streams from 0 to 1");
            nStreams = 1;
        }
        else
            LOG(0, "Setting required streams to [%d]", nStreams);
        m_ptrJobClient->setNumStreams(nStreams);
    }

    std::string strText;
    QDJobStrCatAction action = JMSTRSET;
    mainError = ptrCallback->GetNextPhaseArguments(strText, action);
    if (mainError.IsError())
        return FailAndFinish(phase);
    NoteReportedTotals(phase, nStreams);

    const uint64_t ullTotalSize = ptrCallback->TotalSizeOfBackup;
    if (ullTotalSize != 0 && phase.jobType != EScanJobType::eFileArchiving &&
        phase.jobType != EScanJobType::eFileAnalytics)
    {
        LOG(0, "Updating JM with TotalSizeOfBackup = %llu", (unsigned long long)ullTotalSize);
        mainError = m_ptrJobClient->setUncompBytesToXfer(int64_t(ullTotalSize));
        if (!mainError.IsError())
            mainError = m_ptrJobClient->updateInfo();
        if (mainError.IsError())
        {
            LOG(-1, "Failed to update application size to JM, error=%s", mainError.AsString().c_str());
            ptrJob->FailPhase();
            return FailAndFinish(phase);
        }
    }

    LOG(2, "Process (%d)", 0);
    CZuError error = AddEntryArguments(phase, strText);
    if (error.IsError())
        return ReportOptionsFailure(phase, error);
    // Several callbacks add the same switch: the job manager gets each argument once.
    strText = CNextPhaseArguments::Tidy(strText);

    LOG(1, "concatPhaseParams(%s,%s:%d)", strText.c_str(), ActionName(action), int(action));
    mainError = m_ptrJobClient->concatPhaseParams(strText, action);
    if (!mainError.IsError())
        mainError = m_ptrJobClient->updateInfo();
    if (!mainError.IsError())
        NoteNextPhaseArguments(phase, strText);
    if (mainError.IsError())
    {
        ptrJob->FailPhase();
        return FailAndFinish(phase);
    }

    // A signal that came after the walk still stops the job before its success is sent.
    if (CJobInterrupt::IsRaised())
        return FailAndFinish(phase);
    ReportCompletion(phase);
    return FailAndFinish(phase);
}

void CFileScan::ReportCompleteInScan(CFileScanPhase& phase)
{
    if (phase.ptrCallback && phase.ptrCallback->shouldOverrideScanReftTime())
    {
        phase.scanStartTime = phase.ptrCallback->getScanReftTime();
        LOG(0, "Overriding Scan Start Time with %lld (%s)", (long long)phase.scanStartTime.AsUnixTime(),
            phase.scanStartTime.AsString().c_str());
    }
    if (!SendReferenceTime(phase, "empty incremental job"))
        return;
    if (!phase.bLaptopBackup)
        phase.event.InfoEvent(FXEventId::kCompletedInScan, 0, 0);
    phase.statusFor = EJobStatusFor::eJob;
    phase.bCompletesInScan = true;
}

CZuError CFileScan::AddEntryArguments(CFileScanPhase& phase, std::string& strText)
{
    // The reference time goes to the next phase unless an argument "-r" is already there.
    if (!HasArgument(strText, "-r"))
        strText += FXErrorUtil::Format(" -r %lld", (long long)phase.scanStartTime.AsUnixTime());

    std::shared_ptr<CScannerOptions> ptrOptions;
    CZuError error = phase.ptrCallback->GetScannerOptionsInstance(ptrOptions);
    if (error.IsError())
        return error.Push(FXLOC);
    if (!ptrOptions)
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kObjectNotFound, "Scanner options object not found.");

    if (IsTrueUpArgumentRequired(ptrOptions))
        strText += " -TrueUp ";
    bool bSkipBackupPhase = false;
    CBagPtr ptrBag = ptrOptions->GetConfigurationBag();
    if (ptrBag)
        SXScannerConfigurationBagId::idSkipBackupPhase.TryRead(*ptrBag, bSkipBackupPhase);
    if (bSkipBackupPhase)
        strText += " -SBP";

    std::shared_ptr<CPostOpsHandler> ptrPostOps = CPostOpsHandler::GetInstance(CBackupJobClient::instance());
    if (ptrPostOps)
        ptrPostOps->AddPostOpsPhaseParams(strText);
    return CZuError::Success();
}

void CFileScan::ReportCompletion(CFileScanPhase& phase)
{
    if (phase.bCompletesInScan && (phase.ptrCallback && phase.ptrCallback->IsSCContentFailed()))
    {
        SendPendingCauseAndEvent(FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kNothingToBackUpContentFailed));
        LOG(0, "There are no files that need to be backed up. Finishing the job in the file scan phase."
               "\t\t\t\t\t\t\t\t\t\t\t\tOne or more subclient contents failed - Marking phase as completed with error.");
        phase.mainError = SendCompletion(EJobStatus::eCompletedWithErrors, phase.statusFor, CZuError());
        return;
    }

    // A delete job that could not delete some of the files it selected completes with errors.
    std::shared_ptr<IArchiveDeleteResults> ptrDelete = std::dynamic_pointer_cast<IArchiveDeleteResults>(phase.ptrCallback);
    if (ptrDelete && ptrDelete->GetFailedRemovals() > 0 && phase.completionStatus.AsEnum() == EJobStatus::eCompleted)
        phase.completionStatus = EJobStatus::eCompletedWithErrors;

    if (phase.ptrCallback->DidQueryIndexForIncompleteFilesSucceed())
    {
        LOG(0, "Updating the JM that backup of incomplete large files was successful.");
        JMBkpOpsPtr ptrOps = JMBkpOpsFactory::allocObj(0, CBackupJobClient::instance(),
                                                       JobCtrlClient(phase));
        const bool bUpdated = ptrOps && ptrOps->setIndexQueriedForIncompleteLargeFiles() && ptrOps->sendUpdate();
        if (!bUpdated)
            LOG(-1, "Failed to update JM with flag IndexQueriedForIncompleteLargeFiles.");
    }
    phase.mainError = SendCompletion(phase.completionStatus, phase.statusFor, CZuError());
}

CZuError CFileScan::FailAndFinish(CFileScanPhase& phase)
{
    phase.bFinishing = true;
    CZuError& mainError = phase.mainError;
    const CScanJobPtr& ptrJob = phase.ptrJob;
    std::shared_ptr<QDJobCtrlClient> ptrJobCtrl = JobCtrlClient(phase);

    // A phase stopped by a signal failed for that reason, whatever its walk said as it stopped.
    if (CJobInterrupt::IsRaised() && !(m_bOutcomeSent && m_sentStatus.AsEnum() != EJobStatus::eFailed))
    {
        if (mainError.IsError())
            LOG(0, "The phase was stopped by a signal; its own error then: %s", mainError.AsString().c_str());
        mainError = CJobInterrupt::Cause();
    }

    if (mainError.IsError() || !ptrJob || ptrJob->isFailJobSet() || ptrJob->isFailPhaseSet())
    {
        if (!ptrJob)
        {
            LOG(0, "Process (%d)-[%s]", mainError.IsError() ? 1 : 0, mainError.AsString().c_str());
            // A job that could not be created is still a failed phase for the job manager,
            // unless the job was told to quit.
            if (ReportsOutcome(ptrJobCtrl))
            {
                SetPendingCause(mainError);
                mainError = SendCompletion(EJobStatus::eFailed, EJobStatusFor::ePhase, mainError);
            }
        }
        else
        {
            const char* what = ptrJob->isFailJobSet()     ? "Job failure"
                               : ptrJob->isFailPhaseSet() ? "Phase failure"
                                                          : "Error";
            LOG(0, "%s reported : %s", what, mainError.AsString().c_str());
            SetPendingCause(mainError);
            const EJobStatusFor statusFor = ptrJob->isFailJobSet() ? EJobStatusFor::eJob : EJobStatusFor::ePhase;
            if (ReportsOutcome(ptrJobCtrl))
                mainError = SendCompletion(EJobStatus::eFailed, statusFor, mainError);
            else
                LOG(-1, "error=%s", mainError.AsString().c_str());
        }
    }

    if (phase.ptrCallback && ptrJobCtrl)
        ptrJobCtrl->finishedWorkWithoutExit(kFinishedWorkWaitMs);
    if (mainError.IsError())
        LOG(-1, "error=%s", mainError.AsString().c_str());
    return CZuError::Success();
}

CZuError CFileScan::ReportOptionsFailure(CFileScanPhase& phase, CZuError error)
{
    // The job manager knows the job: it learns of the failure instead of waiting for a phase
    // that never ends (job type 34 reports nothing). The host gets the error as well.
    phase.bFinishing = true;
    LOG(-1, "error=%s", error.AsString().c_str());
    if (phase.jobType == EScanJobType::eVMContentIndexing)
        return error;
    std::shared_ptr<QDJobCtrlClient> ptrJobCtrl = JobCtrlClient(phase);
    if (CJobInterrupt::IsRaised())
    {
        LOG(0, "The phase was stopped by a signal; its own error then: %s", error.AsString().c_str());
        error = CJobInterrupt::Cause();
    }
    if (ReportsOutcome(ptrJobCtrl))
    {
        SetPendingCause(error);
        // The phase fails with the options error whether or not the job manager heard of it.
        CZuError sent = SendCompletion(EJobStatus::eFailed, EJobStatusFor::ePhase, error);
        if (sent.IsError())
            LOG(-1, "The failed phase could not be reported to the job manager: %s", sent.AsString().c_str());
    }
    if (ptrJobCtrl)
        ptrJobCtrl->finishedWorkWithoutExit(kFinishedWorkWaitMs);
    return error;
}

CZuError CFileScan::SendCompletion(EJobStatus status, EJobStatusFor statusFor, const CZuError& failure)
{
    CZuError error = m_ptrJobClient->complete(status, statusFor, 0, 0);
    m_bOutcomeSent = !error.IsError();
    m_sentStatus = status;
    m_reportedFailure = failure;
    m_completionError = error;
    return error;
}

void CFileScan::SetPendingCause(const CZuError& error)
{
    if (!error.IsError())
        return;
    EvEvent& event = m_ptrJobClient->AsInherited();
    if (!FXErrorUtil::IsEventMessage(error))
    {
        // A failure without a message of its own still tells the job manager why, unless a
        // more precise cause was already set during the phase. A signal's interruption is the
        // cause, whatever was set before it.
        if (m_ptrJobClient->isPendingCauseSet() && !CJobInterrupt::IsRaised())
            return;
        // In the words standard error shows (the log keeps the engine's).
        event << CFailureCauseLines::Text(error);
        m_ptrJobClient->setPendingCause(FXEventId::kScanFailedWithText, nullptr, false, EV_MESSAGE_TYPE_SCAN, 0, 0, 0, false,
                                        0, 0, 0, 0);
        return;
    }
    const uint32_t uMessage = FXErrorUtil::GetEventMessage(error);
    switch (uMessage)
    {
    case FXEventId::kScanFailedWithText:
        event << CFailureCauseLines::Text(error);
        break;
    case FXEventId::kAnalyticsFailed:
        event << error.AsString(eErrorOutputText);
        break;
    case FXEventId::kClientScanFailed:
        event << "CLIENTSCAN" << "" << "" << "";
        break;
    case FXEventId::kScanFailedPlain:
        break;
    default:
        // A message the job raised with its own arguments (a work file's path, an id and a code)
        // keeps them: without them the job manager shows the message with its blanks empty.
        LOG(-1, "Unexpected event messages [0x%X]", uMessage);
        for (const std::string& argument : FXErrorUtil::GetArguments(error))
            event << argument;
        break;
    }
    m_ptrJobClient->setPendingCause(uMessage, nullptr, false, EV_MESSAGE_TYPE_SCAN, 0, 0, 0, false, 0, 0, 0, 0);
}

CZuError CFileScan::LastUpdateError() const
{
    const char* text = m_ptrJobClient->getLastErrorStr();
    return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kOperationAborted, "Error updating Job Manager: %d:%s", int(m_ptrJobClient->getLastError()),
                                   text ? text : "(null)")
        .AdviseAs(m_ptrJobClient->getLastCause());
}

bool CFileScan::SendReferenceTime(CFileScanPhase& phase, const char* what)
{
    const int64_t llReferenceTime = phase.scanStartTime.AsUnixTime();
    const bool bAccepted = m_ptrJobClient->setReferenceTime(uint64_t(NonNegative(llReferenceTime)));
    if (bAccepted)
        phase.mainError = m_ptrJobClient->updateInfo();
    if (bAccepted && !phase.mainError.IsError())
        return true;
    LOG(-1, "Error setting reference time to [%lld] for %s.", (long long)llReferenceTime, what);
    if (!phase.mainError.IsError())
        phase.mainError = LastUpdateError();
    return false;
}

void CFileScan::SendPendingCauseAndEvent(const CZuError& cause)
{
    std::shared_ptr<ISendEventInterface> ptrSender = ISendEventInterface::GetInstance();
    if (ptrSender)
        ptrSender->SetPendingCauseAndEvent(cause, 6, 0);
    else
        LOG(-1, "No event sender; pending cause [0x%X] not sent", FXErrorUtil::GetEventMessage(cause));
}
