#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/JobManager/EvEvent.h"
#include "Platform/JobManager/ISendEventInterface.h"

// The file-system job's event sink, installed process-wide (ISendEventInterface::SetInstance) by
// the job's pre-configuration. Every event and pending cause carries the sink's own job id,
// whatever id the sender passes. Pending causes go through the process's job-manager client;
// without one they are logged and dropped.
//
// Skipped file systems (SendSkipFSEvent) are reported per the agent settings of section
// "FileSystemAgent", read once at construction:
//   "SkippedItemEventLevel"  0 (default) no event, 2 minor, 3 major, 4 critical, 1 or >4 info;
//   "silentSkippedFSType"    comma-separated types whose skips raise no event;
//   "silentSkippedFSPath"    comma-separated folder paths whose skips raise no event.
// The lists are split at "," as they stand (no trimming) and compared exactly; the type list is
// tested before the path list.
//
// No lock: after construction the sink only reads its fields; the event channel serialises
// its own calls.
class CFileSystemSendEvents : public ISendEventInterface
{
public:
    static constexpr const char* kSettingsSection = "FileSystemAgent";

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
    // Always success.
    CZuError SendSkipFSEvent(const std::string& path, const std::string& fsType) override;

    int64_t GetJobId() const { return m_llJobId; }

private:
    void ReadSettings();

    EvEvent m_event;
    int64_t m_llJobId;
    std::vector<std::string> m_silentPaths;
    std::vector<std::string> m_silentTypes;
    uint32_t m_uSkippedItemEventLevel;
    bool m_bSilentPaths;
    bool m_bSilentTypes;
};
