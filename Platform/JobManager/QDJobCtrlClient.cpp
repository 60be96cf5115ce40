/*
 * Holds the job's control connection as little more than a job id, and answers whether the job
 * must stop. Init2 or Init stores the id; the quit checks and the end-of-work notices read it and
 * answer false for the job manager's side while it is 0. The id and the journaled flag are atomic,
 * so threads can poll the quit flag concurrently.
 */
#include "Platform/JobManager/QDJobCtrlClient.h"

#include "Base/FXErrorUtil.h"
#include "Platform/JobManager/CJobInterrupt.h"
#include "Platform/JobManager/CJobJournal.h"
#include "Platform/JobManager/CJobScript.h"

QDJobCtrlClient::QDJobCtrlClient(int) : m_jobId(0), m_quitJournaled(false) {}
QDJobCtrlClient::~QDJobCtrlClient() {}

bool QDJobCtrlClient::Init2(int64_t jobId, const std::string& serverName, int flags, int platformType,
                            const std::string&, const char*)
{
    if (jobId <= 0)
        return false;
    // The job stays known even when the connection is refused, so the quit flag is still seen.
    m_jobId.store(jobId);
    return CJobJournal::RecordCall(jobId, "Init2",
                                   std::to_string(jobId) + " " + CJobJournal::Quote(serverName) + " " +
                                       std::to_string(flags) + " " + std::to_string(platformType));
}

bool QDJobCtrlClient::Init(int64_t jobId, const std::string& serverName, int flags, int platformType, bool, bool,
                           const std::string&, const char*, bool)
{
    if (jobId <= 0)
        return false;
    // Kept even if the journal call below fails, as in Init2; IsInitialized therefore tells that
    // an id is known, not that the connection was accepted.
    m_jobId.store(jobId);
    return CJobJournal::RecordCall(jobId, "Init",
                                   std::to_string(jobId) + " " + CJobJournal::Quote(serverName) + " " +
                                       std::to_string(flags) + " " + std::to_string(platformType));
}

int QDJobCtrlClient::checkQuitFlag()
{
    // The job manager is asked first, so its request is journaled even when a signal has been
    // raised too.
    if (isQuitByJobManager())
        return 1;
    return CJobInterrupt::IsRaised() ? 1 : 0;
}

bool QDJobCtrlClient::isQuitByJobManager()
{
    // Read once, so the check and the journal line use the same job id.
    const int64_t jobId = m_jobId.load();
    if (jobId <= 0 || !CJobScript::IsQuitRequested(jobId))
        return false;
    // exchange returns the previous value, so among threads that see the request together just one
    // gets false and writes the line.
    if (!m_quitJournaled.exchange(true))
        FXErrorUtil::Ignore(CJobJournal::Append(jobId, "checkQuitFlag 1"), FXLOC,
                            "a journal line only records the call; Append has logged its failure");
    return true;
}

bool QDJobCtrlClient::finishedWorkWithoutExit(int milliseconds)
{
    const int64_t jobId = m_jobId.load();
    if (jobId <= 0)
        return false;
    return CJobJournal::RecordCall(jobId, "finishedWorkWithoutExit", std::to_string(milliseconds));
}

bool QDJobCtrlClient::finishedWork(int milliseconds)
{
    const int64_t jobId = m_jobId.load();
    if (jobId <= 0)
        return false;
    return CJobJournal::RecordCall(jobId, "finishedWork", std::to_string(milliseconds));
}
