/*
 * Reports a failed phase to the job manager. Send reads the job id and token from the job's
 * arguments, finds or creates a client, hands it the failure's text and event, and then completes
 * the phase as failed. The first step that fails ends the call and its error is returned. Once the
 * job id is known, such errors also pass through NotTold, which logs them.
 */
#include "Host/CHostFailureReport.h"

#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CFailureCauseLines.h"
#include "Platform/JobManager/EJobStatus.h"
#include "Platform/JobManager/EJobStatusFor.h"
#include "Platform/Services/KJJob.h"
#include "Scan/CFileScan.h"

namespace
{
// The cause, in the log as well (when there is one to write to).
CZuError NotTold(int64_t llJobId, CZuError cause)
{
    LOG(-1, "The job manager of job %lld was not told of the failure: %s", static_cast<long long>(llJobId),
        cause.AsString().c_str());
    return cause;
}
}  // namespace

CZuError CHostFailureReport::Send(const std::vector<std::string>& jobArguments, const CZuError& error, int64_t& llJobId)
{
    llJobId = 0;
    auto ptrArgs = std::make_shared<CCommandLineArguments>(jobArguments);
    // An id of zero or below counts as none: for -5 the caller gets llJobId 0 and
    // kInvalidParameter. After a later failure llJobId keeps the job's id, so 0 means that no job
    // was named.
    if (CArguments::GetJobId(ptrArgs, llJobId).IsError() || llJobId <= 0)
    {
        llJobId = 0;
        return FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The command line names no job");
    }
    std::string strToken, strServer;
    FXErrorUtil::Ignore(ptrArgs->GetOption("jt", strToken), FXLOC,
                        "without a job token the client is made without one");
    CZuError failure = KJJob::GetServerName(strServer);
    if (failure.IsError())
        return NotTold(llJobId, failure.Push(FXLOC, "The job manager of the job is not known"));
    // A client the process already has is reused, and the server name and token read above then go
    // unused.
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (!ptrClient)
        ptrClient = CBackupJobClient::createInstance(strServer, llJobId, 0, 4, false, strToken);
    if (!ptrClient)
    {
        std::string text;
        CZuError cause;
        const uint32_t code = CBackupJobClient::getCreateError(text, &cause);
        // A create error without a code is reported as kOperationAborted, so the returned error
        // does not carry code 0.
        return NotTold(llJobId, FXErrorUtil::ErrorWin32(FXLOC, code != 0 ? code : FXWin32::kOperationAborted,
                                                        "%s", text.empty() ? "no reason given" : text.c_str())
                                    .AdviseAs(cause));
    }
    // In the words standard error shows (the log keeps the engine's).
    ptrClient->AsInherited() << CFailureCauseLines::Text(error);
    if (!ptrClient->setPendingCause(FXEventId::kScanFailedWithText))
    {
        const char* text = ptrClient->getLastErrorStr();
        return NotTold(llJobId, FXErrorUtil::ErrorWin32(FXLOC, ptrClient->getLastError(), "The job manager did not take the failure: %s",
                                                        text ? text : "no reason given")
                                    .AdviseAs(ptrClient->getLastCause()));
    }
    // Reached only once the cause was taken; if it is refused, this call leaves the phase
    // uncompleted.
    failure = ptrClient->complete(EJobStatus::eFailed, EJobStatusFor::ePhase, 0, 0);
    if (failure.IsError())
        return NotTold(llJobId, failure.Push(FXLOC, "The phase could not be completed as failed"));
    return CZuError::Success();
}
