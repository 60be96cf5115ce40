/*
 * Passes events to the sink's own EvEvent and pending causes to the shared job client, which is
 * looked up anew for each cause. The job id a sender passes is left unnamed and unused; where an
 * id is handed on, it is m_jobId.
 */
#include "Platform/JobManager/CJobManagerEventSink.h"

#include "Base/CLogWriter.h"
#include "Base/FXErrorUtil.h"
#include "Base/FXEventId.h"
#include "Platform/JobManager/CBackupJobClient.h"

namespace
{
// Logs a missing client and returns null, so callers need only test the result. The shared pointer
// keeps the client alive until the caller is done with it.
std::shared_ptr<CBackupJobClient> JobClient(const char* operation)
{
    std::shared_ptr<CBackupJobClient> client = CBackupJobClient::instance();
    if (!client)
        LOG(-1, "No job manager client, %s not sent", operation);
    return client;
}
} // namespace

CJobManagerEventSink::CJobManagerEventSink(int64_t jobId) : m_jobId(jobId) {}
CJobManagerEventSink::~CJobManagerEventSink() {}

void CJobManagerEventSink::SendEvent(const CZuError& error, int first, int64_t, int last)
{
    // The order changes here: the channel takes first ahead of the error.
    m_event.SendEvent(first, error, m_jobId, last);
}
void CJobManagerEventSink::SendInfoEvent(const CZuError& error, int64_t, int option)
{
    m_event.InfoEvent(error, m_jobId, option);
}
void CJobManagerEventSink::SendMinorEvent(const CZuError& error, int64_t, int option)
{
    m_event.MinorEvent(error, m_jobId, option);
}
void CJobManagerEventSink::SendMajorEvent(const CZuError& error, int64_t, int option)
{
    m_event.MajorEvent(error, m_jobId, option);
}
void CJobManagerEventSink::SendCriticalEvent(const CZuError& error, int64_t, int option)
{
    m_event.CriticalEvent(error, m_jobId, option);
}

void CJobManagerEventSink::SetPendingCause(const CZuError& error, int64_t)
{
    if (auto client = JobClient("pending cause"))
    {
        // The client takes a pointer to a list of job ids, here a local one holding just this
        // sink's.
        std::vector<int64_t> jobs(1, m_jobId);
        client->setPendingCause(error, &jobs);
    }
}

void CJobManagerEventSink::SetPendingCauseAndEvent(const CZuError& error, int first, int second)
{
    if (auto client = JobClient("pending cause and event"))
        client->setPendingCauseAndEvent(error, first, second);
}

void CJobManagerEventSink::SetPendingCauseAndCriticalEvent(const CZuError& error, int first)
{
    if (auto client = JobClient("pending cause and critical event"))
        client->setPendingCauseAndCriticalEvent(error, first);
}

CZuError CJobManagerEventSink::SendSkipFSEvent(const std::string& path, const std::string& fsType)
{
    CZuError event = FXErrorUtil::ErrorEventMessage(FXLOC, FXEventId::kSkippedFileSystem);
    // The arguments go in one by one in this order: path, slash, type.
    event << path.c_str() << "/" << fsType.c_str();
    m_event.InfoEvent(event, m_jobId, 0);
    return CZuError::Success();
}
