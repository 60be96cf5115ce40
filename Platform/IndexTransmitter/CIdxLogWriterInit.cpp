/*
 * Holds the start check and the failure handling that index log writers share. Derived classes
 * call CheckStart first and pass their own later errors to Fail.
 */
#include "Platform/IndexTransmitter/CIdxLogWriterInit.h"

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/Config/QDPlatformInfo.h"
#include "Platform/IndexTransmitter/CSolrTransmitterInit.h"
#include "Platform/JobManager/QDJobCtrlClient.h"

CZuError CIdxLogWriterInit::CheckStart(const std::shared_ptr<CBag>& ptrJobBag, QDJobCtrlClient* pJobControl,
                                       int64_t& llJobId)
{
    std::string strFailStart;
    QDPlatformInfo().getString(CSolrTransmitterInit::kSection, "sFailStart", strFailStart);
    if (!strFailStart.empty())
        return Fail(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kServerUnavailable, "%s", strFailStart.c_str()));
    // A null job control becomes id 0, so one test below covers it along with invalid ids.
    llJobId = pJobControl ? pJobControl->GetJobId() : 0;
    if (llJobId <= 0 || !ptrJobBag)
        return Fail(FXErrorUtil::ErrorWin32(FXLOC, FXWin32::kInvalidParameter, "The index log writer needs the job's bag and job control"));
    return CZuError::Success();
}

// Dropping the transmitter means GetSolrTransmitter gives null after a failure, even if an earlier
// set-up had succeeded.
CZuError CIdxLogWriterInit::Fail(const CZuError& error)
{
    m_strFailure = error.AsString(eErrorOutputText);
    m_ptrTransmitter.reset();
    return error;
}
