#pragma once
#include <cstdint>
#include <memory>

#include "Platform/JobManager/EvEvent.h"
#include "Platform/JobManager/ISendEventInterface.h"

// An event sink that forwards every call to the job manager: events through its own event
// channel, pending causes through the process-wide job client (CBackupJobClient::instance;
// dropped with a log line when there is none). Every event and pending cause carries the sink's
// job id, whatever id the sender passes. A job's own sink (CFileSystemSendEvents) derives from
// it and decides only how skipped file systems are reported.
class CJobManagerEventSink : public ISendEventInterface
{
public:
    explicit CJobManagerEventSink(int64_t jobId);
    ~CJobManagerEventSink() override;

    void SendEvent(const CZuError& error, int first, int64_t jobId, int last) override;
    void SendInfoEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendMinorEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendMajorEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendCriticalEvent(const CZuError& error, int64_t jobId, int option) override;
    void SetPendingCause(const CZuError& error, int64_t jobId) override;
    void SetPendingCauseAndEvent(const CZuError& error, int first, int second) override;
    void SetPendingCauseAndCriticalEvent(const CZuError& error, int first) override;
    // Raised as information event 0x11000036 with the arguments path, "/" and type.
    CZuError SendSkipFSEvent(const std::string& path, const std::string& fsType) override;

    int64_t GetJobId() const { return m_jobId; }

protected:
    EvEvent& Channel() { return m_event; }

private:
    int64_t m_jobId;
    EvEvent m_event;
};
