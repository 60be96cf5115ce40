#pragma once
#include <cstdint>
#include <string>

#include "Platform/JobManager/ISendEventInterface.h"

// The file-system job's event sink (events, pending causes and skipped-file-system events of one
// job). Not built yet: every event is dropped with a level -1 "not built yet" line, and
// SendSkipFSEvent answers the not-built error (subsystem 6). The job keeps the entry's
// job-manager sink until this one is built.
class CFileSystemSendEvents : public ISendEventInterface
{
public:
    explicit CFileSystemSendEvents(int64_t llJobId);
    ~CFileSystemSendEvents() override;

    void SendEvent(const CZuError& error, int first, int64_t jobId, int last) override;
    void SendInfoEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendMinorEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendMajorEvent(const CZuError& error, int64_t jobId, int option) override;
    void SendCriticalEvent(const CZuError& error, int64_t jobId, int option) override;
    void SetPendingCause(const CZuError& error, int64_t jobId) override;
    void SetPendingCauseAndEvent(const CZuError& error, int first, int second) override;
    void SetPendingCauseAndCriticalEvent(const CZuError& error, int first) override;
    CZuError SendSkipFSEvent(const std::string& path, const std::string& fsType) override;

    int64_t GetJobId() const { return m_llJobId; }

private:
    int64_t m_llJobId;
};
