#include "Host/CHostFailureReport.h"

#include <memory>

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Platform/Config/CArguments.h"
#include "Platform/Config/CCommandLineArguments.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/CFailureCauseLines.h"
#include "Platform/JobManager/EJobStatus.h"
#include "Platform/JobManager/EJobStatusFor.h"
#include "Platform/Services/KJJob.h"
#include "Scan/CFileScan.h"

bool CHostFailureReport::Send(const std::vector<std::string>& jobArguments, const CZuError& error, int64_t& llJobId)
{
    llJobId = 0;
    auto ptrArgs = std::make_shared<CCommandLineArguments>(jobArguments);
    if (CArguments::GetJobId(ptrArgs, llJobId).IsError() || llJobId <= 0)
    {
        llJobId = 0;
        return false;
    }
    std::string strToken, strServer;
    FXErrorUtil::Ignore(ptrArgs->GetOption("jt", strToken), FXLOC,
                        "without a job token the client is made without one");
    CZuError failure = KJJob::GetServerName(strServer);
    if (failure.IsError())
    {
        LOG(-1, "The job manager of job %lld is not known, the failure is not reported: %s", static_cast<long long>(llJobId),
            failure.AsString().c_str());
        return false;
    }
    std::shared_ptr<CBackupJobClient> ptrClient = CBackupJobClient::instance();
    if (!ptrClient)
        ptrClient = CBackupJobClient::createInstance(strServer, llJobId, 0, 4, false, strToken);
    if (!ptrClient)
    {
        LOG(-1, "The job manager of job %lld cannot be reached to report the failure", static_cast<long long>(llJobId));
        return false;
    }
    // In the words standard error shows (the log keeps the engine's).
    ptrClient->AsInherited() << CFailureCauseLines::Text(error);
    if (!ptrClient->setPendingCause(FXEventId::kScanFailedWithText))
    {
        LOG(-1, "The job manager of job %lld did not take the failure", static_cast<long long>(llJobId));
        return false;
    }
    failure = ptrClient->complete(EJobStatus::eFailed, EJobStatusFor::ePhase, 0, 0);
    if (failure.IsError())
    {
        LOG(-1, "The phase of job %lld could not be completed as failed: %s", static_cast<long long>(llJobId),
            failure.AsString().c_str());
        return false;
    }
    return true;
}
