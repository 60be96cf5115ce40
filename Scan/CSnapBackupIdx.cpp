/*
 * Gives the catalog rebuild its common base: a constructor that zeroes the numbers, so figures a
 * run never sets stay 0, and two helpers for failures, one building the error for a wrong callback
 * and one recording why a job is pending.
 */
#include "Scan/CSnapBackupIdx.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CBackupJobClient.h"
#include "Platform/JobManager/ISendEventInterface.h"

const char* const CSnapBackupIdx::kReuseFile = "reusecollect.qdf";

CSnapBackupIdx::CSnapBackupIdx()
    : m_nBackupType(0), m_uRealmsetId(0), m_uAppNumber(0), m_llSnapRefTime(0), m_llJobId(0), m_llSnapJobId(0),
      m_iNumStreams(0), nextCollectFileNum(0), skipCol(0), sizeOfBackup(0)
{
}

CSnapBackupIdx::~CSnapBackupIdx() {}

CZuError CSnapBackupIdx::WrongCallbackError(const FXCodeLocation& location)
{
    LOG(-1, "Can't use CScanJobCallback as CScanJobSnapBackupCallback");
    return FXErrorUtil::ErrorWin32(location, FXWin32::kFunctionFailed, "Callback object is not instance of CScanJobSnapBackupCallback");
}

// Returns nothing: if the cause cannot be set through the client, that is logged and the caller's
// own error stands.
void CSnapBackupIdx::SetJobPendingCause(int64_t llJobId, uint32_t uEvent, const std::string& strArgument)
{
    CZuError cause = FXErrorUtil::ErrorEventMessage(FXLOC, uEvent);
    cause << strArgument.c_str();
    ISendEventInterfacePtr ptrEvents = ISendEventInterface::GetInstance();
    if (ptrEvents)
    {
        // The job id is used on this route alone; the client below is given just the cause.
        ptrEvents->SetPendingCause(cause, llJobId);
        return;
    }
    std::shared_ptr<CBackupJobClient> ptrJobClient = CBackupJobClient::instance();
    if (!ptrJobClient || !ptrJobClient->setPendingCause(cause))
        LOG(-1, "The pending cause 0x%08x [%s] was not set", uEvent, strArgument.c_str());
}
