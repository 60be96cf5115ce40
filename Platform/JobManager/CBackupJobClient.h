#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Base/CZuError.h"
#include "Platform/JobManager/EJobStatus.h"
#include "Platform/JobManager/EJobStatusFor.h"
#include "Platform/JobManager/QDBkpJobClient.h"
#include "Platform/JobManager/QDJobStrCatAction.h"

// The process-wide job-manager client of the scan. The wrappers below turn the base calls'
// false answers into Win32 error 995 with the client's last error number and text.
class CBackupJobClient : public QDBkpJobClient
{
public:
    explicit CBackupJobClient(int64_t jobId);
    ~CBackupJobClient() override;

    // Creates the process-wide client (journaled as "createInstance"); empty when scripted to
    // fail or the job id is not positive. The job token is journaled as "*" only.
    static std::shared_ptr<CBackupJobClient> createInstance(const std::string& serverName, int64_t jobId,
                                                            int connection, int platformType, bool flag,
                                                            const std::string& jobToken);
    // Why the last createInstance of the process gave no client: the error number (0 when it
    // gave one) and its text, and in `cause` the agent's own error when the call did not reach
    // the job manager (QDJobClient::getLastCause).
    static uint32_t getCreateError(std::string& text, CZuError* cause = nullptr);
    // The process-wide client, or empty.
    static std::shared_ptr<CBackupJobClient> instance();
    // Drops the process-wide client (tests).
    static void resetInstance();

    // The job manager's answer in the text of an error a call of this client returned ("<what
    // failed>: <number>:<answer>"), without the number; the text itself when it is not one.
    static std::string AnswerOf(const std::string& text);

    CZuError updateInfo(bool flag = false, bool* outFlag = nullptr);
    CZuError complete(EJobStatus status, EJobStatusFor statusFor, int reserved = 0, QDPendingCause cause = 0);
    CZuError concatPhaseParams(const std::string& text, QDJobStrCatAction action);
    CZuError addScanFileFailures(int64_t count);
    CZuError setUncompBytesToXfer(int64_t bytes);

    // The client itself, as event (EvEvent) and base job client (QDJobClient).
    CBackupJobClient& AsInherited() { return *this; }

private:
    // "Error <doing>: <number>:<text>" of the last failed call, with the advice of its cause.
    CZuError LastCallError(const FXCodeLocation& location, const char* pszDoing) const;
};
