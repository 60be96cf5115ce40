/*
 * Wraps the base job client so that its true-or-false calls answer with a CZuError, and keeps one
 * current client for the process. createInstance checks the job id, journals the call and only
 * then replaces the current client; on failure it returns null, leaves the earlier client in place
 * and stores the reason for getCreateError. The wrapped calls share LastCallError, whose text
 * AnswerOf can take apart again. g_instanceLock guards both the client and the stored reason.
 */
#include "Platform/JobManager/CBackupJobClient.h"

#include <mutex>
#include <regex>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "Platform/JobManager/CJobJournal.h"

namespace
{
std::mutex g_instanceLock;
std::shared_ptr<CBackupJobClient> g_instance;
uint32_t g_createError = 0;
std::string g_createErrorText;
CZuError g_createCause;

// The three values change under one lock, so a reader never gets one failure's code with another's
// text. Omitting the cause clears an earlier one.
void SetCreateError(uint32_t error, const std::string& text, const CZuError& cause = CZuError())
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    g_createError = error;
    g_createErrorText = text;
    g_createCause = cause;
}
} // namespace

CBackupJobClient::CBackupJobClient(int64_t jobId) : QDBkpJobClient(jobId) {}
CBackupJobClient::~CBackupJobClient() {}

std::shared_ptr<CBackupJobClient> CBackupJobClient::createInstance(const std::string& serverName, int64_t jobId,
                                                                   int connection, int platformType, bool flag,
                                                                   const std::string& jobToken)
{
    if (jobId <= 0)
    {
        SetCreateError(FXWin32::kInvalidParameter, "job id " + std::to_string(jobId) + " names no job of the job manager");
        return std::shared_ptr<CBackupJobClient>();
    }
    CJobJournal::SetCurrentJobId(jobId);
    // Only the presence of a token is recorded: "*" when one was given, an empty quoted string
    // when not.
    std::string fields = CJobJournal::Quote(serverName) + " " + std::to_string(jobId) + " " +
                         std::to_string(connection) + " " + std::to_string(platformType) + " " + (flag ? "1" : "0") +
                         " " + CJobJournal::Quote(jobToken.empty() ? "" : "*");
    uint32_t error = 0;
    std::string errorText;
    CZuError cause;
    if (!CJobJournal::RecordCall(jobId, "createInstance", fields, &error, &errorText, &cause))
    {
        SetCreateError(error, errorText, cause);
        return std::shared_ptr<CBackupJobClient>();
    }
    auto client = std::make_shared<CBackupJobClient>(jobId);
    std::lock_guard<std::mutex> guard(g_instanceLock);
    g_instance = client;
    // Clears what an earlier failed attempt left, so getCreateError reports 0 after a success.
    g_createError = 0;
    g_createErrorText.clear();
    g_createCause = CZuError();
    return client;
}

uint32_t CBackupJobClient::getCreateError(std::string& text, CZuError* cause)
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    text = g_createErrorText;
    if (cause)
        *cause = g_createCause;
    return g_createError;
}

std::shared_ptr<CBackupJobClient> CBackupJobClient::instance()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    return g_instance;
}

void CBackupJobClient::resetInstance()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    // Gives up only this reference; a caller that still holds the shared pointer keeps the client
    // alive.
    g_instance.reset();
}

// Extracts the last part of a text built by LastCallError and returns other text unchanged. The
// dot does not match a line break, so an answer of several lines also comes back whole, prefix
// included.
std::string CBackupJobClient::AnswerOf(const std::string& text)
{
    // The calls' errors below: "Error <doing what>: %d:%s".
    static const std::regex kCallError("^Error [^:]*: -?[0-9]+:(.*)$");
    std::smatch match;
    return std::regex_match(text, match, kCallError) ? match[1].str() : text;
}

// The failed call's own code goes into the text, while the error is built with kOperationAborted.
// pszDoing must contain no colon, or AnswerOf will not recognize the result.
CZuError CBackupJobClient::LastCallError(const FXCodeLocation& location, const char* pszDoing) const
{
    const char* text = getLastErrorStr();
    return FXErrorUtil::ErrorWin32(location, FXWin32::kOperationAborted, "Error %s: %d:%s", pszDoing, int(getLastError()),
                                   text ? text : "(null)")
        .AdviseAs(getLastCause());
}

CZuError CBackupJobClient::updateInfo(bool flag, bool* outFlag)
{
    // The qualified name is needed to reach the base method; without it the call would name this
    // method itself.
    if (QDBkpJobClient::updateInfo(flag, outFlag))
        return CZuError::Success();
    return LastCallError(FXLOC, "updating Job Manager");
}

CZuError CBackupJobClient::complete(EJobStatus status, EJobStatusFor statusFor, int reserved, QDPendingCause cause)
{
    if (QDBkpJobClient::complete(status.AsEnum(), statusFor.AsEnum(), reserved, cause))
        return CZuError::Success();
    return LastCallError(FXLOC, "notifying Job Manager of phase completion");
}

CZuError CBackupJobClient::concatPhaseParams(const std::string& text, QDJobStrCatAction action)
{
    // The text is passed as a C string, so the base sees it only up to the first null character.
    if (QDBkpJobClient::concatPhaseParams(text.c_str(), int(action)))
        return CZuError::Success();
    return LastCallError(FXLOC, "in setting the phase parameter(s) for the backup phase");
}

CZuError CBackupJobClient::addScanFileFailures(int64_t count)
{
    if (QDBkpJobClient::addScanFileFailures(count))
        return CZuError::Success();
    return LastCallError(FXLOC, "in adding failed files number");
}

CZuError CBackupJobClient::setUncompBytesToXfer(int64_t bytes)
{
    if (QDBkpJobClient::setUncompBytesToXfer(bytes))
        return CZuError::Success();
    // With code 5 and text "Busy" this reads "Error notifying Job Manager of total size of backup:
    // 5:Busy", from which AnswerOf returns "Busy".
    return LastCallError(FXLOC, "notifying Job Manager of total size of backup");
}
